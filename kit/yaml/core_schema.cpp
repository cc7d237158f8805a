/*
 * Turns the text of a scalar node into a typed value and matches resolved tags to core tags.
 * core_value() wraps the node in a short-lived Typer, whose value() branches on the tag: a tagged
 * scalar must parse as its tag says, while an untagged plain one goes through resolved(), which
 * tries each type in turn. The parsers share one convention: std::nullopt means the text does not
 * have that type's form, and a ParseError means it has the form but the number does not fit.
 */
#include "kit/yaml/core_schema.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>

#include "kit/yaml/shown.hpp"

namespace kit::yaml {
namespace {

bool one_of(std::string_view s, std::initializer_list<std::string_view> options) {
    for (std::string_view o : options) {
        if (s == o) return true;
    }
    return false;
}

// An empty run is refused, so a lone '-' or '+', once integer() has dropped the sign, is no
// integer and stays text when untagged.
bool all_digits(std::string_view s, bool (*ok)(char)) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!ok(c)) return false;
    }
    return true;
}

bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_null_text(std::string_view s) { return one_of(s, {"", "~", "null", "Null", "NULL"}); }

std::optional<bool> boolean(std::string_view s) {
    if (one_of(s, {"true", "True", "TRUE"})) return true;
    if (one_of(s, {"false", "False", "FALSE"})) return false;
    return std::nullopt;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float_text(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_dec(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_dec(s[i])) ++i, ++frac_digits;
    }
    // At least one digit must stand on either side of the point: "1." and ".5" pass, while ".",
    // "+" and "e5" do not.
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && is_dec(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    // Anything left over disqualifies the text: "1.2.3" stops at the second point and so is no
    // float.
    return i == s.size();
}

// The part of a text that a message shows: its first line, at most 40 bytes of it.
std::string excerpt(std::string_view s) {
    const size_t line = s.find_first_of("\r\n");
    std::string_view head = s.substr(0, line);
    if (head.size() <= 40 && line == std::string_view::npos) return std::string(head);
    head = head.substr(0, 40);
    // The cut at 40 bytes may fall within a UTF-8 sequence, so continuation bytes are dropped from
    // the end, then the lead byte they belonged to. With 39 ASCII bytes followed by a two-byte
    // character, only the lead byte made the cut, and 39 bytes remain. A multi-byte character that
    // ends exactly at the cut goes as well.
    while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0xC0) == 0x80)
        head.remove_suffix(1);  // not inside a character
    if (!head.empty() && static_cast<unsigned char>(head.back()) >= 0xC0) head.remove_suffix(1);
    return std::string(head) + "...";
}

// Keeps references to the node and the file path, so both must outlive it; core_value() uses it
// within a single expression.
class Typer {
  public:
    Typer(const Node& node, const std::filesystem::path& file,
          std::shared_ptr<const support::SourceText> source)
        : node_(node), file_(file), source_(std::move(source)) {}

    [[noreturn]] void fail(const std::string& problem) const {
        throw ParseError(source_, file_, node_.mark, problem);
    }
    // Never returns, which is why the cases of value() that end in this call do not fall through
    // into the next one.
    [[noreturn]] void not_a(const char* kind) const {
        fail(shown_text(excerpt(node_.text)) + " is tagged " + std::string(tag_name(node_.tag)) +
             " but is not " + kind);
    }

    CoreValue value() const {
        const std::string_view s = node_.text;
        switch (node_.tag) {
            case Node::Tag::none:
                // Quoting decides here: a plain 16 becomes an integer, a quoted "16" stays text.
                return node_.plain ? resolved(s) : CoreValue(s);
            case Node::Tag::text:
                return s;
            case Node::Tag::null:
                if (!is_null_text(s)) not_a("null");
                return std::monostate{};
            case Node::Tag::boolean:
                if (const auto b = boolean(s)) return *b;
                not_a("a boolean");
            case Node::Tag::integer:
                if (const auto i = integer(s)) return *i;
                not_a("an integer");
            case Node::Tag::floating:
                if (const auto d = floating(s)) return *d;
                // Hex and octal are not float forms, so floating() passes on them and integer()
                // reads them: `!!float 0x10` gives 16.0. Decimal digits never get this far, since
                // floating() accepts "3" itself.
                if (const auto i = integer(s)) return static_cast<double>(*i);
                not_a("a float");
            case Node::Tag::mapping:
            case Node::Tag::sequence:
                break;  // the reader refuses these on a scalar
        }
        return s;
    }

  private:
    CoreValue resolved(std::string_view s) const {
        if (is_null_text(s)) return std::monostate{};
        if (const auto b = boolean(s)) return *b;
        // Integers must be tried before floats, because is_float_text() also accepts bare digits
        // and "12" would become 12.0. A decimal integer beyond 64 bits throws here instead of
        // turning into a rounded float.
        if (const auto i = integer(s)) return *i;
        if (const auto d = floating(s)) return *d;
        return s;
    }

    std::optional<double> floating(std::string_view s) const {
        if (one_of(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"}))
            return std::numeric_limits<double>::infinity();
        if (one_of(s, {"-.inf", "-.Inf", "-.INF"})) return -std::numeric_limits<double>::infinity();
        if (one_of(s, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();
        if (!is_float_text(s)) return std::nullopt;
        double d = 0;
        std::string_view digits = s;
        // std::from_chars takes a leading '-' but no '+', so the plus sign is dropped first.
        if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
        // The form was checked above, so a failure here means that the value does not fit a
        // double, as with 1e400.
        if (ec == std::errc() && end == digits.data() + digits.size()) return d;
        fail("number out of range: " + support::quote_path(excerpt(s)));
    }

    std::optional<std::int64_t> integer(std::string_view s) const {
        std::string_view digits = s;
        int base = 10;
        bool negative = false;
        // The prefixes take no sign: "-0x10" goes to the decimal branch, fails on its 'x' and is
        // no integer. A leading zero alone does not mean octal, so "010" is ten.
        if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_digits(s.substr(2), is_hex)) {
            base = 16;
            digits = s.substr(2);
        } else if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && all_digits(s.substr(2), is_oct)) {
            base = 8;
            digits = s.substr(2);
        } else {
            if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
                negative = digits[0] == '-';
                digits.remove_prefix(1);
            }
            if (!all_digits(digits, is_dec)) return std::nullopt;
        }
        // Parse the magnitude unsigned so that the most negative value still fits.
        std::uint64_t magnitude = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        const std::uint64_t limit =
            negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        // std::from_chars reports only what exceeds 64 unsigned bits; the limit catches the rest.
        // 9223372036854775808 parses but is one above the positive limit, while the same digits
        // after a '-' are accepted. 0xFFFFFFFFFFFFFFFF is refused too, not wrapped to -1.
        if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > limit) {
            fail("integer out of range: " + support::quote_path(excerpt(s)));
        }
        if (!negative) return static_cast<std::int64_t>(magnitude);
        // The magnitude 2^63 has no positive int64 counterpart to negate, so the minimum is
        // returned directly.
        return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude);
    }

    const Node& node_;
    const std::filesystem::path& file_;
    std::shared_ptr<const support::SourceText> source_;
};

}  // namespace

constexpr std::string_view CORE_PREFIX = "tag:yaml.org,2002:";

// The kind matters for "!" alone. A core tag is returned even where it does not suit the node,
// such as a mapping tag on a scalar, so the caller has to check that.
std::optional<Node::Tag> core_tag(std::string_view resolved, Node::Kind kind) {
    using Tag = Node::Tag;
    if (resolved == "!") return kind == Node::Kind::scalar ? Tag::text : Tag::none;
    if (resolved.substr(0, CORE_PREFIX.size()) != CORE_PREFIX) return std::nullopt;
    const std::string_view name = resolved.substr(CORE_PREFIX.size());
    for (const Tag t : {Tag::text, Tag::integer, Tag::floating, Tag::boolean, Tag::null,
                        Tag::mapping, Tag::sequence}) {
        // The names come from tag_name() less their "!!", so "!!int" is compared as "int".
        // Tag::none must stay out of the list: its name is empty, and substr(2) on it would throw.
        if (name == tag_name(t).substr(2)) return t;
    }
    return std::nullopt;
}

std::string held_by(Node::Tag tag) {
    switch (tag) {
        case Node::Tag::integer:
            return "an integer";
        case Node::Tag::floating:
            return "a float";
        case Node::Tag::boolean:
            return "a boolean";
        case Node::Tag::null:
            return "null";
        case Node::Tag::mapping:
            return "a mapping";
        case Node::Tag::sequence:
            return "a list";
        default:
            return "a text";
    }
}

// A text result is a view into node.text, so the node must outlive the returned value.
CoreValue core_value(const Node& node, const std::filesystem::path& file,
                     std::shared_ptr<const support::SourceText> source) {
    return Typer(node, file, std::move(source)).value();
}

}  // namespace kit::yaml

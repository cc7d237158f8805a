/*
 * Gives a plain YAML scalar its type by trying the forms in a fixed order: null, boolean, integer,
 * infinity and NaN, float, and text for whatever is left. typed_scalar() builds a short-lived
 * Typer that holds the file only to name it in errors. A text that has the form of a number but
 * does not fit raises a yaml::ParseError instead of falling back to text.
 */
#include "kit/project_config/core_schema.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace kit::project_config {
namespace {

bool one_of(std::string_view s, std::initializer_list<std::string_view> options) {
    for (std::string_view o : options) {
        if (s == o) return true;
    }
    return false;
}

// The empty text is refused, so a lone sign is not taken for a number.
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

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float_text(std::string_view s) {
    // One index walks the text once, and the text matches only if the index reaches the end. So
    // 1.5e3 and 5. pass, while 1.5e and a lone point do not.
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_dec(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_dec(s[i])) ++i, ++frac_digits;
    }
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && is_dec(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

class Typer {
  public:
    explicit Typer(const std::filesystem::path& file) : file_(file) {}

    [[noreturn]] void fail(const yaml::Node& node, const std::string& problem) const {
        throw yaml::ParseError(file_, node.mark.line, node.mark.column, problem);
    }

    Value scalar(const yaml::Node& node) const {
        const std::string& s = node.text;
        if (!node.plain) return s;  // quoted, block or tagged text
        if (one_of(s, {"", "~", "null", "Null", "NULL"})) return Value();
        if (one_of(s, {"true", "True", "TRUE"})) return true;
        if (one_of(s, {"false", "False", "FALSE"})) return false;
        // Integers go before floats because is_float_text() also accepts plain digits such as 12.
        if (auto i = integer(node, s)) return *i;
        if (one_of(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
            return std::numeric_limits<double>::infinity();
        }
        if (one_of(s, {"-.inf", "-.Inf", "-.INF"})) return -std::numeric_limits<double>::infinity();
        if (one_of(s, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();
        if (is_float_text(s)) {
            double d = 0;
            std::string_view digits = s;
            // std::from_chars takes a minus sign but no plus sign.
            if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
            if (ec == std::errc() && end == digits.data() + digits.size()) return d;
            // The form is already known to be a float, so what fails here is its size, as with
            // 1e400.
            fail(node, "number out of range: " + s);
        }
        return s;
    }

    // Returns std::nullopt when the text is no integer, so that scalar() tries the next form, and
    // throws when it is one that exceeds 64 signed bits. Prefixed forms take no sign: -0x10 ends
    // up as text, and 010 is decimal ten.
    std::optional<std::int64_t> integer(const yaml::Node& node, std::string_view s) const {
        std::string_view digits = s;
        int base = 10;
        bool negative = false;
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
        // A negative number may reach 2^63, one more than a positive one: -9223372036854775808
        // passes, 9223372036854775808 does not.
        const std::uint64_t limit =
            negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > limit) {
            fail(node, "integer out of range: " + std::string(s));
        }
        if (!negative) return static_cast<std::int64_t>(magnitude);
        // 2^63 does not fit in std::int64_t, so it cannot be cast first and negated afterwards;
        // the smallest value is returned directly.
        return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude);
    }

    // Held by reference, so a Typer must not outlive the path; typed_scalar() uses it within one
    // expression.
    const std::filesystem::path& file_;
};

}  // namespace

Value typed_scalar(const yaml::Node& node, const std::filesystem::path& file) {
    return Typer(file).scalar(node);
}

}  // namespace kit::project_config

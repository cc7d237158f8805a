/*
 * Renders names and lines of text so that control characters, invisible format characters and
 * broken UTF-8 become visible escapes. needs_quoting decides first, and input without such content
 * is returned unchanged and without quotes. Otherwise quoted walks the bytes, alternating between
 * well-formed stretches and single bad bytes, and special_at picks the escape inside a well-formed
 * stretch. The public functions differ only in the mode they pass.
 */
#include "support/quote.hpp"

#include <cstddef>

#include "support/utf8.hpp"

namespace support {
namespace {

// `name` escapes tabs and quotes anything that starts with a double quote; `text` lets both
// through as ordinary characters.
enum class Mode { name, text };

// What starts `s` (valid UTF-8 from its start): a control character, or an invisible format
// character (`format`, shown as \uXXXX), and its length; a length of 0 for anything else.
struct Special {
    size_t length = 0;
    bool format = false;
};

// `s` must not be empty, since its first byte is read unchecked. The size tests before the second
// and third bytes let a short tail count as nothing special.
Special special_at(std::string_view s, Mode mode) noexcept {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 == '\t' && mode == Mode::text) return {};
    if (b0 < 0x20 || b0 == 0x7f) return {1, false};
    if (s.size() < 2) return {};
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b0 == 0xc2 && b1 >= 0x80 && b1 <= 0x9f) return {2, false};  // C1
    if (s.size() < 3) return {};
    const auto b2 = static_cast<unsigned char>(s[2]);
    if (b0 == 0xe2 && b1 == 0x80) {
        if (b2 >= 0x8b && b2 <= 0x8f) return {3, true};  // U+200B-U+200F
        if (b2 >= 0xa8 && b2 <= 0xae) return {3, true};  // U+2028-U+202E
    }
    if (b0 == 0xe2 && b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9) return {3, true};  // U+2066-U+2069
    if (b0 == 0xef && b1 == 0xbb && b2 == 0xbf) return {3, true};                // U+FEFF
    return {};
}

// "\u" and the four lower-case hex digits of the three-byte character at the start of `s`.
void append_code_point(std::string& out, std::string_view s) {
    const unsigned cp = ((static_cast<unsigned char>(s[0]) & 0x0fU) << 12) |
                        ((static_cast<unsigned char>(s[1]) & 0x3fU) << 6) |
                        (static_cast<unsigned char>(s[2]) & 0x3fU);
    constexpr std::string_view HEX = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(HEX[(cp >> shift) & 0xfU]);
}

void append_escaped(std::string& out, unsigned char b) {
    switch (b) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\v':
            out += "\\v";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            // Control bytes without a letter of their own, such as 0x1b, which becomes \033.
            append_octal_escape(out, b);
            return;
    }
}

bool needs_quoting(std::string_view s, Mode mode) noexcept {
    // A bare name that starts with a quote could be mistaken for the quoted form. A quote further
    // in, or a backslash, does not force quoting by itself.
    if (mode == Mode::name && !s.empty() && s.front() == '"') return true;
    if (!is_valid_utf8(s)) return true;
    // Stepping by single bytes is enough: the text is valid UTF-8 by now, and a continuation byte
    // (0x80 to 0xbf) matches none of the first bytes special_at looks for.
    for (size_t i = 0; i < s.size(); ++i) {
        if (special_at(s.substr(i), mode).length != 0) return true;
    }
    return false;
}

std::string quoted(std::string_view s, Mode mode) {
    if (!needs_quoting(s, mode)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    out.push_back('"');
    // Index in `s` where the current well-formed stretch ends. For fully valid input it equals
    // s.size(), so the branch for bad bytes is never entered.
    size_t valid_end = valid_utf8_prefix(s);
    for (size_t i = 0; i < s.size();) {
        if (i == valid_end) {
            // The first byte of an ill-formed sequence; the rest is judged afresh after it.
            append_octal_escape(out, static_cast<unsigned char>(s[i]));
            ++i;
            // The prefix length counts from `i`, so `i` is added to get an index again. For 'a',
            // 0xff, 'b' the end is first 1; 0xff is written as \377, then the end becomes 2 + 1 =
            // 3.
            valid_end = i + valid_utf8_prefix(s.substr(i));
            continue;
        }
        const auto b = static_cast<unsigned char>(s[i]);
        // Once the result is in quotes, these two must be escaped, or a reader could not tell them
        // from the closing quote or the start of an escape.
        if (b == '"' || b == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // The view stops at valid_end, so a character is never matched across the start of an
        // ill-formed sequence.
        const Special special = special_at(s.substr(i, valid_end - i), mode);
        if (special.length == 0) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        if (special.format) {
            append_code_point(out, s.substr(i));
        } else if (special.length == 1) {
            append_escaped(out, b);
        } else {
            // A two-byte C1 control is written byte by byte: c2 85 becomes \302\205.
            for (size_t k = 0; k < special.length; ++k)
                append_octal_escape(out, static_cast<unsigned char>(s[i + k]));
        }
        i += special.length;
    }
    out.push_back('"');
    return out;
}

}  // namespace

// Splits the byte into 2, 3 and 3 bits: 0x1b gives 0, 3, 3, hence \033. The fixed width of three
// digits keeps a digit that follows in the text from being read as part of the escape.
void append_octal_escape(std::string& out, unsigned char byte) {
    out.push_back('\\');
    out.push_back(static_cast<char>('0' + (byte >> 6)));
    out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (byte & 7)));
}

bool needs_quoting(std::string_view name) noexcept { return needs_quoting(name, Mode::name); }

std::string quote_path(std::string_view name) { return quoted(name, Mode::name); }

std::string quote_text(std::string_view line) { return quoted(line, Mode::text); }

}  // namespace support

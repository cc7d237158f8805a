/*
 * Finds the first character that a YAML file may not hold and words the complaint. The searches
 * differ in what they read: first_flaw() takes file bytes or decoded text, escape_flaw() the
 * source of a scalar, tag_flaw() a resolved tag. Each returns a Flaw or nothing, and describe() or
 * describe_tag_flaw() turns the Flaw into a message. Offsets count within the string that was
 * searched, so describe() needs that same string to quote an escape.
 */
#include "kit/yaml/characters.hpp"

#include <cstdio>

#include "kit/yaml/shown.hpp"
#include "support/utf8.hpp"

namespace kit::yaml::characters {
namespace {

constexpr char32_t BOM = 0xFEFF;

// Tab, line feed, carriage return and U+0085 are the control characters let through.
bool forbidden(char32_t c) {
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
    if (c == 0x7F) return true;
    if (c >= 0x80 && c <= 0x9F) return c != 0x85;
    return c == BOM || c == 0xFFFE || c == 0xFFFF || (c >= 0xD800 && c <= 0xDFFF);
}

// The character of well-formed UTF-8 at `s[i]`, and its length.
char32_t decode(std::string_view s, std::size_t i, std::size_t& length) {
    // Nothing here checks bounds, so a whole character must stand at s[i]; first_flaw() ensures it
    // by staying inside the valid prefix. The bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (b(0) < 0x80) {
        length = 1;
        return b(0);
    }
    if (b(0) < 0xE0) {
        length = 2;
        return (char32_t{b(0) & 0x1Fu} << 6) | (b(1) & 0x3Fu);
    }
    if (b(0) < 0xF0) {
        length = 3;
        return (char32_t{b(0) & 0x0Fu} << 12) | (char32_t{b(1) & 0x3Fu} << 6) | (b(2) & 0x3Fu);
    }
    length = 4;
    return (char32_t{b(0) & 0x07u} << 18) | (char32_t{b(1) & 0x3Fu} << 12) |
           (char32_t{b(2) & 0x3Fu} << 6) | (b(3) & 0x3Fu);
}

std::optional<char32_t> hex_value(std::string_view digits) {
    char32_t v = 0;
    for (const char c : digits) {
        v <<= 4;
        if (c >= '0' && c <= '9') {
            v |= static_cast<char32_t>(c - '0');
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            // OR-ing 0x20 makes a capital small: 'C' becomes 'c', and 'c' - 'a' + 10 = 12. Callers
            // pass at most eight digits, which just fill the 32 bits.
            v |= static_cast<char32_t>((c | 0x20) - 'a' + 10);
        } else {
            return std::nullopt;
        }
    }
    return v;
}

// The character that the escape `\<c>...` at raw[i] gives, and the escape's length; nothing
// for an escape of no single character (a line break, an ill-formed one the parser refuses).
std::optional<char32_t> escaped(std::string_view raw, std::size_t i, std::size_t& length) {
    // The length includes the backslash and the letter, so \x41 has length 4 and its digits start
    // at i + 2. The caller must make sure that raw[i + 1] exists.
    length = 2;
    switch (raw[i + 1]) {
        case '0':
            return 0x00;
        case 'a':
            return 0x07;
        case 'b':
            return 0x08;
        case 'v':
            return 0x0B;
        case 'f':
            return 0x0C;
        case 'e':
            return 0x1B;
        case 'x':
            length = 4;
            break;
        case 'u':
            length = 6;
            break;
        case 'U':
            length = 10;
            break;
        default:
            return std::nullopt;  // allowed characters and line folding
    }
    if (i + length > raw.size()) return std::nullopt;
    return hex_value(raw.substr(i + 2, length - 2));
}

std::string code_text(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

std::string character_text(char32_t c) {
    if (c == BOM) return "byte-order mark " + code_text(c);
    if (c == 0xFFFE || c == 0xFFFF) return "non-character " + code_text(c);
    if (c >= 0xD800 && c <= 0xDFFF) return "surrogate " + code_text(c);
    return "control character " + code_text(c);
}

}  // namespace

std::optional<Flaw> first_flaw(std::string_view text, bool bom_at_start) {
    // Only the well-formed prefix is decoded. A broken byte is reported after the loop, once
    // nothing before it was refused, so the result is the earliest flaw of either sort.
    const std::size_t valid = support::valid_utf8_prefix(text);
    for (std::size_t i = 0; i < valid;) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {  // most of every file
            ++i;
            continue;
        }
        std::size_t length = 1;
        const char32_t c = decode(text, i, length);
        if (forbidden(c) && !(c == BOM && i == 0 && bom_at_start)) return Flaw{i, c, false, 0};
        i += length;
    }
    if (valid < text.size()) return Flaw{valid, 0, true, 0};
    return std::nullopt;
}

std::optional<Flaw> escape_flaw(std::string_view raw) {
    for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
        if (raw[i] != '\\') continue;
        std::size_t length = 2;
        const std::optional<char32_t> c = escaped(raw, i, length);
        // Surrogate escapes are passed over, so getting nothing here does not mean that the
        // decoded text has no flaw.
        if (c && forbidden(*c) && !(*c >= 0xD800 && *c <= 0xDFFF))
            return Flaw{i, *c, false, length};
        i += length - 1;  // past the escape, so that "\\0" is a backslash and a digit
    }
    return std::nullopt;
}

std::optional<Flaw> tag_flaw(std::string_view decoded) {
    std::optional<Flaw> flaw = first_flaw(decoded, false);
    const std::size_t end = flaw ? flaw->offset : decoded.size();
    // forbidden() lets these three through, but a tag may not hold them. Searching only the part
    // before the first flaw keeps the earliest: "a\tb" gives offset 1.
    const std::size_t blank = decoded.substr(0, end).find_first_of("\t\n\r");
    if (blank != std::string_view::npos)
        return Flaw{blank, static_cast<char32_t>(decoded[blank]), false, 0};
    return flaw;
}

std::string describe_tag_flaw(const Flaw& flaw, std::string_view written) {
    return "the tag " + shown_text(written) + " gives " +
           (flaw.invalid_utf8 ? std::string("invalid UTF-8") : character_text(flaw.code)) +
           " through its % escapes, which no tag may hold";
}

std::string describe(const Flaw& flaw, std::string_view raw) {
    if (flaw.invalid_utf8) return "invalid UTF-8";
    if (flaw.length > 0) {
        return "the escape '" + std::string(raw.substr(flaw.offset, flaw.length)) + "' gives " +
               character_text(flaw.code) + ", which is not allowed in a YAML file";
    }
    if (flaw.code == BOM)
        return "a byte-order mark (U+FEFF) is allowed only at the start of the file";
    return character_text(flaw.code) + " is not allowed in a YAML file";
}

}  // namespace kit::yaml::characters

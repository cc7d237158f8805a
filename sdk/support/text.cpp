/*
 * Splits, trims and rejoins UTF-8 text byte by byte, without decoding it. Two recognisers, for
 * line boundaries and for whitespace, give the byte length of the mark at the front of a view, or
 * 0 for none; the splitting and trimming loops advance by that length. The views returned point
 * into the caller's text, which must outlive them.
 */
#include "sdk/support/text.hpp"

namespace sdk::support {
namespace {

// Plain char may be signed, and then byte 0xC2 would read as -62 and match none of the constants
// below.
inline unsigned char at(std::string_view s, size_t i) noexcept {
    return static_cast<unsigned char>(s[i]);
}

}  // namespace

size_t line_boundary_length(std::string_view s) noexcept {
    if (s.empty()) return 0;
    switch (at(s, 0)) {
        case '\r':
            // CR LF counts as one boundary; otherwise "a\r\nb" would gain an empty line in the
            // middle.
            return (s.size() > 1 && s[1] == '\n') ? 2 : 1;
        case '\n':
        case 0x0B:
        case 0x0C:
        case 0x1C:
        case 0x1D:
        case 0x1E:
            return 1;
        case 0xC2:  // U+0085
            return (s.size() > 1 && at(s, 1) == 0x85) ? 2 : 0;
        case 0xE2:  // U+2028, U+2029
            return (s.size() > 2 && at(s, 1) == 0x80 && (at(s, 2) == 0xA8 || at(s, 2) == 0xA9))
                       ? 3
                       : 0;
        default:
            return 0;
    }
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char c = at(text, i);
        // Every boundary starts with a control byte below 0x20 or with 0xC2 / 0xE2.
        if (c >= 0x20 && c != 0xC2 && c != 0xE2) {
            ++i;
            continue;
        }
        const size_t len = line_boundary_length(text.substr(i));
        // A tab, or another character that starts with 0xC2 or 0xE2, belongs to the line.
        if (len == 0) {
            ++i;
            continue;
        }
        lines.push_back(text.substr(start, i - start));
        i += len;
        start = i;
    }
    // A final boundary opens no further line: "a\n" gives {"a"}, "a\n\n" gives {"a", ""}, and
    // empty text gives no lines.
    if (start < n) lines.push_back(text.substr(start));
    return lines;
}

size_t whitespace_length(std::string_view s) noexcept {
    if (s.empty()) return 0;
    const unsigned char c = at(s, 0);
    // The second range includes 0x1F, which is whitespace but no line boundary.
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20)) return 1;
    if (c == 0xC2 && s.size() > 1) {
        return (at(s, 1) == 0x85 || at(s, 1) == 0xA0) ? 2 : 0;
    }
    if (s.size() < 3) return 0;
    const unsigned char c1 = at(s, 1), c2 = at(s, 2);
    switch (c) {
        case 0xE1:  // U+1680
            return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;
        case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
            if (c1 == 0x80) {
                return ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) ? 3
                                                                                            : 0;
            }
            return (c1 == 0x81 && c2 == 0x9F) ? 3 : 0;
        case 0xE3:  // U+3000
            return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;
        default:
            return 0;
    }
}

size_t trailing_whitespace_length(std::string_view s) noexcept {
    if (s.empty()) return 0;
    const unsigned char last = at(s, s.size() - 1);
    if (last < 0x80) return whitespace_length(s.substr(s.size() - 1));
    // A multi-byte space is two or three bytes long; try both starts.
    for (size_t len : {size_t{2}, size_t{3}}) {
        // The match must reach exactly to the end. A space followed by a stray 0x85 gives length
        // 1, not 2, so nothing is trimmed.
        if (s.size() >= len && whitespace_length(s.substr(s.size() - len)) == len) return len;
    }
    return 0;
}

std::string_view lstrip(std::string_view s) noexcept {
    while (const size_t len = whitespace_length(s)) s.remove_prefix(len);
    return s;
}

std::string_view rstrip(std::string_view s) noexcept {
    while (const size_t len = trailing_whitespace_length(s)) s.remove_suffix(len);
    return s;
}

std::string_view strip(std::string_view s) noexcept { return rstrip(lstrip(s)); }

// Counts characters, not bytes: U+3000 and then a space give 2, though they take four bytes.
size_t indentation(std::string_view line) noexcept {
    size_t chars = 0;
    while (const size_t len = whitespace_length(line)) {
        line.remove_prefix(len);
        ++chars;
    }
    return chars;
}

std::string rejoin_lines(const std::vector<std::string_view>& lines) {
    // Room for each line with its break and one byte over, so the appends do not reallocate. An
    // empty list still yields "\n".
    size_t total = 1;
    for (const auto& l : lines) total += l.size() + 1;
    std::string out;
    out.reserve(total);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out.append(lines[i]);
    }
    out.push_back('\n');
    return out;
}

}  // namespace sdk::support

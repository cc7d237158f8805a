#include "support/text.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace support {
namespace {

inline unsigned char at(std::string_view s, size_t i) noexcept {
    return static_cast<unsigned char>(s[i]);
}

// U+0009..U+000D and U+001C..U+0020, the whitespace below 0x80, as a bit per byte value.
constexpr uint64_t ASCII_SPACES = (uint64_t{0x1F} << 0x09) | (uint64_t{0x1F} << 0x1C);

inline bool is_ascii_space(unsigned char c) noexcept {
    return c <= 0x20 && ((ASCII_SPACES >> c) & 1) != 0;
}

// Offset of the first byte at or after `i` that is below 0x20 or at least 0x80, the only bytes
// that can start a line boundary; the text's size when there is none. Text is mostly other
// bytes, so they are skipped a word at a time.
size_t next_candidate(std::string_view text, size_t i) noexcept {
    const size_t n = text.size();
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ONES = 0x0101010101010101ULL;
        for (; n - i >= 8; i += 8) {
            uint64_t w = 0;
            std::memcpy(&w, text.data() + i, sizeof w);
            // A byte below 0x20 borrows and sets its top bit. Borrows only run upwards from
            // such a byte, so the lowest flag is exact even where later ones are not.
            const uint64_t flags = ((w - 0x20 * ONES) | w) & (0x80 * ONES);
            if (flags != 0) return i + static_cast<size_t>(std::countr_zero(flags)) / 8;
        }
    }
    for (; i < n; ++i) {
        if (at(text, i) < 0x20 || at(text, i) >= 0x80) return i;
    }
    return n;
}

// Offset of the first line boundary at or after `i`, with its length in `len`; the text's
// size (and `len` = 0) when there is none.
size_t find_boundary(std::string_view text, size_t i, size_t& len) noexcept {
    const size_t n = text.size();
    while ((i = next_candidate(text, i)) < n) {
        const unsigned char c = at(text, i);
        if (c == '\n') {
            len = 1;
            return i;
        }
        // Every boundary starts with a control byte below 0x20 or with 0xC2 / 0xE2.
        if (c < 0x20 || c == 0xC2 || c == 0xE2) {
            len = line_boundary_length(text.substr(i));
            if (len != 0) return i;
        }
        ++i;
    }
    len = 0;
    return n;
}

// Bytes of the whitespace that starts `s`; `chars` counts its characters.
size_t leading_whitespace(std::string_view s, size_t& chars) noexcept {
    size_t i = 0;
    chars = 0;
    while (i < s.size()) {
        const unsigned char c = at(s, i);
        size_t len = 0;
        if (c < 0x80) {
            len = is_ascii_space(c) ? 1 : 0;
        } else {
            len = whitespace_length(s.substr(i));
        }
        if (len == 0) break;
        i += len;
        ++chars;
    }
    return i;
}

}  // namespace

size_t line_boundary_length(std::string_view s) noexcept {
    if (s.empty()) return 0;
    switch (at(s, 0)) {
        case '\r':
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
            return (s.size() > 2 && at(s, 1) == 0x80 && (at(s, 2) == 0xA8 || at(s, 2) == 0xA9)) ? 3
                                                                                                : 0;
        default:
            return 0;
    }
}

bool next_line(std::string_view text, size_t& pos, std::string_view& line) noexcept {
    if (pos >= text.size()) return false;
    size_t len = 0;
    const size_t boundary = find_boundary(text, pos, len);
    line = text.substr(pos, boundary - pos);
    pos = boundary + len;
    return true;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    std::string_view line;
    while (next_line(text, pos, line)) lines.push_back(line);
    return lines;
}

size_t whitespace_length(std::string_view s) noexcept {
    if (s.empty()) return 0;
    const unsigned char c = at(s, 0);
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
        if (s.size() >= len && whitespace_length(s.substr(s.size() - len)) == len) return len;
    }
    return 0;
}

std::string_view lstrip(std::string_view s) noexcept {
    size_t chars = 0;
    return s.substr(leading_whitespace(s, chars));
}

std::string_view rstrip(std::string_view s) noexcept {
    while (!s.empty()) {
        const unsigned char last = at(s, s.size() - 1);
        const size_t len =
            last < 0x80 ? (is_ascii_space(last) ? 1 : 0) : trailing_whitespace_length(s);
        if (len == 0) break;
        s.remove_suffix(len);
    }
    return s;
}

std::string_view strip(std::string_view s) noexcept { return rstrip(lstrip(s)); }

size_t indentation(std::string_view line) noexcept {
    size_t chars = 0;
    leading_whitespace(line, chars);
    return chars;
}

std::string rejoin_lines(const std::vector<std::string_view>& lines) {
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

}  // namespace support

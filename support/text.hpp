#pragma once
// Line and whitespace rules of the kit's text formats, over valid UTF-8.
//
// Line boundaries: "\n", "\r", "\r\n" (one boundary), U+000B, U+000C, U+001C, U+001D, U+001E,
// U+0085, U+2028 and U+2029. Whitespace: U+0009..U+000D, U+001C..U+001F, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
// Bytes that are not valid UTF-8 count as one ordinary (non-space, non-boundary) character
// each, so the functions stay total on any input.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Cuts `text` at every line boundary. Boundaries belong to no line; a boundary at the very end
// yields no empty last line; the empty text gives no lines. The views point into `text`.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

// The same lines one at a time, for a single pass that keeps no list: sets `line` to the line
// that starts at byte `pos` of `text` and moves `pos` past its boundary. Returns false, leaving
// `line` alone, once `pos` has reached the end. Start with `pos` = 0.
[[nodiscard]] bool next_line(std::string_view text, size_t& pos, std::string_view& line) noexcept;

// Byte length of the line boundary at the start of `s` (0 when none is there).
[[nodiscard]] size_t line_boundary_length(std::string_view s) noexcept;

// Byte length of the whitespace character at the start of `s` (0 when none is there).
[[nodiscard]] size_t whitespace_length(std::string_view s) noexcept;

// Byte length of the whitespace character that ends `s` (0 when none is there).
[[nodiscard]] size_t trailing_whitespace_length(std::string_view s) noexcept;

[[nodiscard]] std::string_view lstrip(std::string_view s) noexcept;
[[nodiscard]] std::string_view rstrip(std::string_view s) noexcept;
[[nodiscard]] std::string_view strip(std::string_view s) noexcept;

// Number of characters (not bytes) that lstrip removes; a tab counts as one.
[[nodiscard]] size_t indentation(std::string_view line) noexcept;

// Joins `lines` with "\n" and appends one final "\n"; an empty list gives "\n".
[[nodiscard]] std::string rejoin_lines(const std::vector<std::string_view>& lines);

}  // namespace support

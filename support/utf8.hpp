#pragma once
// Decoding of outside bytes into the valid UTF-8 that the rest of the code works on.

#include <string>
#include <string_view>

namespace support {

// Decodes `bytes` as UTF-8, replacing every maximal ill-formed subsequence with one U+FFFD
// (the Unicode standard's recommended practice). Never fails; a byte-order mark is kept as
// the character U+FEFF. Valid input comes back byte for byte.
[[nodiscard]] std::string decode_utf8_replace(std::string_view bytes);

// The text a text-mode reader sees in `bytes`: decoded as decode_utf8_replace() does, then each
// "\r\n" and each lone "\r" made one "\n".
[[nodiscard]] std::string decode_utf8_text(std::string_view bytes);

// The length of the longest well-formed UTF-8 prefix of `bytes`: the offset of the first
// ill-formed sequence, or bytes.size() when there is none.
[[nodiscard]] size_t valid_utf8_prefix(std::string_view bytes) noexcept;

// True when `bytes` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// The characters of `bytes` as a reader counts them: one code point for each well-formed
// sequence, and for each byte of an ill-formed one a value above every code point
// (FIRST_ILL_FORMED_BYTE + the byte), equal only to the same byte.
inline constexpr char32_t FIRST_ILL_FORMED_BYTE = 0x110000;
[[nodiscard]] std::u32string code_points(std::string_view bytes);

}  // namespace support

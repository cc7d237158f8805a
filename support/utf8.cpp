/*
 * Classifies bytes as well-formed UTF-8 sequences or ill-formed pieces, and rests every decoder
 * and check on that one judgement. sequence_length() looks at a single offset; the walkers differ
 * in what they do with a negative result: replace the piece, stop before it, or map its first byte
 * to a value beyond Unicode. The line-end conversion runs on the output of the replacing decoder,
 * and the validity check compares the valid prefix with the whole. No state is kept between calls.
 */
#include "support/utf8.hpp"

#include <cstdint>

namespace support {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of `s`, or, when it is ill-formed, the
// negated length of its maximal subpart (at least 1). Table 3-7 of the Unicode standard fixes
// the allowed range of the second byte for each lead byte; later bytes are plain 80..BF.
int sequence_length(const unsigned char* s, size_t avail) noexcept {
    // Read without a look at `avail`, so a caller must have at least one byte left.
    const unsigned char lead = s[0];
    if (lead < 0x80) return 1;
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // After E0 or F0 a lower second byte would be an overlong form, after ED a higher one a
        // surrogate, and after F4 a higher one would pass U+10FFFF.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i <= need; ++i) {
        // The byte that fails is not counted, so the caller judges it afresh as a possible start:
        // E2 82 'x' gives -2 and the 'x' survives.
        if (static_cast<size_t>(i) >= avail) return -i;
        const unsigned char c = s[i];
        if (c < lo || c > hi) return -i;
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

}  // namespace

std::string decode_utf8_replace(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::string out;
    size_t i = 0;
    // Most inputs are valid: copy well-formed runs in one piece and allocate only when a
    // replacement is needed.
    size_t run_start = 0;
    while (i < n) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const int len = sequence_length(s + i, n - i);
        if (len > 0) {
            i += static_cast<size_t>(len);
            continue;
        }
        if (out.empty()) out.reserve(n + 16);
        out.append(bytes.substr(run_start, i - run_start));
        out.append(kReplacement);
        i += static_cast<size_t>(-len);
        run_start = i;
    }
    // A replaced piece is at least one byte long, so zero means that nothing was replaced, even
    // when the first byte is the bad one.
    if (run_start == 0) return std::string(bytes);
    out.append(bytes.substr(run_start));
    return out;
}

size_t valid_utf8_prefix(std::string_view bytes) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const int len = sequence_length(s + i, n - i);
        if (len < 0) return i;
        i += static_cast<size_t>(len);
    }
    return n;
}

std::string decode_utf8_text(std::string_view bytes) {
    const std::string decoded = decode_utf8_replace(bytes);
    std::string text;
    text.reserve(decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] != '\r') {
            text.push_back(decoded[i]);
            continue;
        }
        text.push_back('\n');
        // Only a directly following LF is swallowed: "\r\r\n" gives two line feeds.
        if (i + 1 < decoded.size() && decoded[i + 1] == '\n') ++i;
    }
    return text;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
    return valid_utf8_prefix(bytes) == bytes.size();
}

std::u32string code_points(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    std::u32string out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        const int len = sequence_length(s + i, n - i);
        if (len < 0) {
            out.push_back(FIRST_ILL_FORMED_BYTE + s[i]);
            // One byte, not the whole piece, so that a cut-off E2 82 gives two values, 0x1100E2
            // and 0x110082.
            ++i;
            continue;
        }
        char32_t c = len == 1   ? s[i]
                     : len == 2 ? (s[i] & 0x1F)
                     : len == 3 ? (s[i] & 0x0F)
                                : (s[i] & 0x07);
        // Each later byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        for (int k = 1; k < len; ++k) c = (c << 6) | (s[i + k] & 0x3F);
        out.push_back(c);
        i += static_cast<size_t>(len);
    }
    return out;
}

}  // namespace support

#include "support/spelling.hpp"

#include <algorithm>
#include <string>

namespace support {
namespace {

char32_t folded(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
    return c == U'-' ? U'_' : c;
}

// The characters of `text`, folded: a reader's typo is one character wrong, however many bytes
// that character takes. A byte that is not UTF-8 counts as one character of its own.
std::u32string characters(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const size_t length = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 0;
        bool valid = length > 0 && i + length <= text.size();
        char32_t c = length == 1   ? b
                     : length == 2 ? (b & 0x1F)
                     : length == 3 ? (b & 0x0F)
                                   : (b & 0x07);
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(0x110000 + b);  // no character's code: equal only to the same byte
            ++i;
            continue;
        }
        out.push_back(folded(c));
        i += length;
    }
    return out;
}

// The optimal-string-alignment distance of `a` and `b` (folded), or limit + 1 once it is sure to
// be more than `limit`. Only the band of cells within `limit` of the diagonal can hold a
// distance of at most `limit`, so only those are computed, row by row in three rows: time
// (|a| + 1) * (2 * limit + 1), memory |b| + 1 per row.
size_t distance(std::u32string_view a, std::u32string_view b, size_t limit) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    const size_t beyond = limit + 1;
    const size_t m = b.size();
    // Cells outside a row's band hold `beyond`; the cell just past each side is reset for every
    // row, since the next row reads it.
    std::vector<size_t> before(m + 2, beyond), previous(m + 2, beyond), row(m + 2, beyond);
    for (size_t j = 0; j <= std::min(m, limit); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        const size_t low = i > limit ? i - limit : 0;
        const size_t high = std::min(m, i + limit);
        if (low > 0) row[low - 1] = beyond;
        row[high + 1] = beyond;
        size_t best = beyond;
        for (size_t j = low; j <= high; ++j) {
            size_t d = j == 0 ? i : beyond;
            if (j > 0) {
                const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
                d = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d = std::min(d, before[j - 2] + 1);
            }
            row[j] = std::min(d, beyond);
            best = std::min(best, row[j]);
        }
        if (best > limit) return beyond;
        std::swap(before, previous);
        std::swap(previous, row);
    }
    return previous[m];
}

}  // namespace

std::optional<std::string> near_miss(std::string_view word,
                                     const std::vector<std::string_view>& known) {
    // Bytes bound the characters: a word of too many bytes is not even decoded.
    if (word.size() > 4 * MAX_HINT_LENGTH) return std::nullopt;
    const std::u32string w = characters(word);
    if (w.size() > MAX_HINT_LENGTH) return std::nullopt;
    std::optional<std::string> best;
    size_t best_distance = 0;
    for (const std::string_view candidate : known) {
        if (candidate == word) continue;
        const std::u32string c = characters(candidate);
        const size_t limit = c.size() <= 5 ? 1 : 2;
        const size_t d = distance(w, c, limit);
        if (d <= limit && (!best || d < best_distance)) {
            best = std::string(candidate);
            best_distance = d;
        }
    }
    return best;
}

std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& known) {
    if (word.size() <= 2) return "";
    const std::optional<std::string> meant = near_miss(word, known);
    return meant ? "; did you mean '" + *meant + "'?" : "";
}

}  // namespace support

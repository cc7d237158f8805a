#include "support/spelling.hpp"

#include <algorithm>
#include <string>

#include "support/utf8.hpp"

namespace support {
namespace {

char32_t folded(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
    return c == U'-' ? U'_' : c;
}

// The characters of `text`, folded: a reader's typo is one character wrong, however many bytes
// that character takes. A byte that is not UTF-8 counts as one character of its own.
std::u32string characters(std::string_view text) {
    std::u32string out = code_points(text);
    for (char32_t& c : out) c = folded(c);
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

// near_miss(), with `short_limit` edits allowed from a known word of up to five characters.
std::optional<std::string> nearest(std::string_view word,
                                   const std::vector<std::string_view>& known, size_t short_limit) {
    // Bytes bound the characters: a word of too many bytes is not even decoded.
    if (word.size() > 4 * MAX_HINT_LENGTH) return std::nullopt;
    const std::u32string w = characters(word);
    if (w.size() > MAX_HINT_LENGTH) return std::nullopt;
    std::optional<std::string> best;
    size_t best_distance = 0;
    for (const std::string_view candidate : known) {
        if (candidate == word) continue;
        const std::u32string c = characters(candidate);
        const size_t limit = c.size() <= 5 ? short_limit : 2;
        const size_t d = distance(w, c, limit);
        if (d <= limit && (!best || d < best_distance)) {
            best = std::string(candidate);
            best_distance = d;
        }
    }
    return best;
}

}  // namespace

std::optional<std::string> near_miss(std::string_view word,
                                     const std::vector<std::string_view>& known) {
    return nearest(word, known, 1);
}

std::string did_you_mean(std::string_view word, const std::vector<std::string_view>& known) {
    // The words of a command line are few and far apart, so a word of four characters or more
    // may be two edits from a short one ("mapp" for "mmap").
    const size_t characters_of_word = code_points(word).size();
    if (characters_of_word <= 2) return "";
    const std::optional<std::string> meant = nearest(word, known, characters_of_word >= 4 ? 2 : 1);
    return meant ? "; did you mean '" + *meant + "'?" : "";
}

}  // namespace support

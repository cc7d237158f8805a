#include "support/spelling.hpp"

#include <algorithm>

namespace support {
namespace {

char folded(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c == '-' ? '_' : c;
}

// The optimal-string-alignment distance of `a` and `b` (folded), or limit + 1 once it is sure to
// be more than `limit`. Only the band of cells within `limit` of the diagonal can hold a
// distance of at most `limit`, so only those are computed, row by row in three rows: time
// (|a| + 1) * (2 * limit + 1), memory |b| + 1 per row.
size_t distance(std::string_view a, std::string_view b, size_t limit) {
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
                const size_t cost = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
                d = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
                if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
                    folded(a[i - 2]) == folded(b[j - 1]))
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
    if (word.size() > MAX_HINT_LENGTH) return std::nullopt;
    std::optional<std::string> best;
    size_t best_distance = 0;
    for (const std::string_view candidate : known) {
        if (candidate == word) continue;
        const size_t limit = candidate.size() <= 5 ? 1 : 2;
        const size_t d = distance(word, candidate, limit);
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

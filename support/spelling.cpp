#include "support/spelling.hpp"

#include <algorithm>

namespace support {
namespace {

char folded(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c == '-' ? '_' : c;
}

// The optimal-string-alignment distance of `a` and `b` (folded), or more than `limit` once it
// is sure to be more.
size_t distance(std::string_view a, std::string_view b, size_t limit) {
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
                folded(a[i - 2]) == folded(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> near_miss(std::string_view word,
                                     const std::vector<std::string_view>& known) {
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

}  // namespace support

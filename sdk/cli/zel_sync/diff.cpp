// Unified diff of two lists of lines (normalized descriptors, a content finding's two files), one
// line of context.
//
// Lines that occur on one side only can never be matched, so they are marked as changes up
// front and the shortest-edit search (linear-space, divide and conquer on the middle snake)
// runs on what is left, between anchors of lines that are unique on both sides. Two
// descriptors that share no line therefore cost one pass.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/zel_sync/diff.hpp"
#include "support/text.hpp"

namespace sdk::cli::zel_sync {
namespace {

constexpr size_t CONTEXT = 1;

// Edit cost after which the search settles for a split that is good rather than best; real
// descriptors differ by far fewer lines, so their diffs stay minimal.
constexpr long COST_LIMIT = 1024;

uint64_t mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return h ^ (h >> 33);
}

uint64_t hash_line(std::string_view line) {
    constexpr uint64_t K = 0x9e3779b97f4a7c15ULL;
    uint64_t h = line.size() * K;
    size_t i = 0;
    for (; line.size() - i >= 8; i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, line.data() + i, sizeof w);
        h = (h ^ mix(w)) * K;
    }
    if (i < line.size()) {
        uint64_t w = 0;
        std::memcpy(&w, line.data() + i, line.size() - i);
        h = (h ^ mix(w)) * K;
    }
    return mix(h);
}

// Gives every distinct line a small id, in order of first sight. Open addressing in one flat
// array of 8-byte slots that keep part of each line's hash beside its id: a probe reads one
// slot, and the text is compared only when the hashes agree. Descriptors of 100k lines still
// outgrow the caches, so the hashes are computed first and each slot is fetched ahead of its
// turn; the misses then overlap instead of coming one after the other.
class LineIds {
  public:
    explicit LineIds(size_t lines) {
        size_t capacity = 16;
        while (capacity < lines + lines / 2) capacity *= 2;
        slots_.assign(capacity, Slot{0, EMPTY});
        mask_ = capacity - 1;
        texts_.reserve(lines);
    }

    // The id of every line, in order.
    std::vector<int> ids_of(const std::vector<std::string_view>& lines) {
        constexpr size_t AHEAD = 16;
        hashes_.resize(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) hashes_[i] = hash_line(lines[i]);
        std::vector<int> ids(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i + AHEAD < lines.size()) __builtin_prefetch(&slots_[hashes_[i + AHEAD] & mask_]);
            ids[i] = static_cast<int>(id_of(lines[i], hashes_[i]));
        }
        return ids;
    }

    [[nodiscard]] size_t size() const { return texts_.size(); }

  private:
    static constexpr uint32_t EMPTY = UINT32_MAX;
    struct Slot {
        uint32_t tag;  // the hash's upper half; the lower bits chose the slot
        uint32_t id;
    };

    uint32_t id_of(std::string_view line, uint64_t h) {
        const auto tag = static_cast<uint32_t>(h >> 32);
        for (size_t at = h & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.id == EMPTY) {
                slot = Slot{tag, static_cast<uint32_t>(texts_.size())};
                texts_.push_back(line);
                return slot.id;
            }
            if (slot.tag == tag && texts_[slot.id] == line) return slot.id;
        }
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    std::vector<std::string_view> texts_;  // each id's line
    std::vector<uint64_t> hashes_;
};

class EditSearch {
  public:
    EditSearch(const std::vector<int>& a, const std::vector<int>& b, std::vector<char>& a_changed,
               std::vector<char>& b_changed)
        : a_(a), b_(b), a_changed_(a_changed), b_changed_(b_changed) {}

    // Marks the matched lines of a[a0, a1) against b[b0, b1).
    void run(size_t a0, size_t a1, size_t b0, size_t b1) {
        solve(static_cast<long>(a0), static_cast<long>(a1), static_cast<long>(b0),
              static_cast<long>(b1));
    }

  private:
    void solve(long a0, long a1, long b0, long b1) {
        while (true) {
            while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) {
                a_changed_[a0++] = 0;
                b_changed_[b0++] = 0;
            }
            while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) {
                a_changed_[--a1] = 0;
                b_changed_[--b1] = 0;
            }
            if (a0 == a1 || b0 == b1) return;  // what is left is all change
            const auto [x, y] = middle_snake(a0, a1, b0, b1);
            solve(a0, a0 + x, b0, b0 + y);
            a0 += x;
            b0 += y;
        }
    }

    // A point (x, y), relative to (a0, b0), that lies on some shortest edit path, or, when the
    // edit cost passes COST_LIMIT, the furthest point that the forward search reached.
    std::pair<long, long> middle_snake(long a0, long a1, long b0, long b1) {
        const long n = a1 - a0, m = b1 - b0;
        const long max_d = (n + m + 1) / 2;
        const long offset = max_d;
        const long length = 2 * max_d + 2;
        forward_.assign(static_cast<size_t>(length), -1);
        backward_.assign(static_cast<size_t>(length), -1);
        forward_[static_cast<size_t>(offset + 1)] = 0;
        backward_[static_cast<size_t>(offset + 1)] = 0;
        const long delta = n - m;
        const bool odd = (delta % 2) != 0;
        long k1_start = 0, k1_end = 0, k2_start = 0, k2_end = 0;
        auto f = [&](long k) -> long& { return forward_[static_cast<size_t>(k)]; };
        auto r = [&](long k) -> long& { return backward_[static_cast<size_t>(k)]; };
        for (long d = 0; d < max_d; ++d) {
            for (long k1 = -d + k1_start; k1 <= d - k1_end; k1 += 2) {
                const long k1o = offset + k1;
                long x1 = (k1 == -d || (k1 != d && f(k1o - 1) < f(k1o + 1))) ? f(k1o + 1)
                                                                             : f(k1o - 1) + 1;
                long y1 = x1 - k1;
                while (x1 < n && y1 < m && a_[a0 + x1] == b_[b0 + y1]) {
                    ++x1;
                    ++y1;
                }
                f(k1o) = x1;
                if (x1 > n) {
                    k1_end += 2;
                } else if (y1 > m) {
                    k1_start += 2;
                } else if (odd) {
                    const long k2o = offset + delta - k1;
                    if (k2o >= 0 && k2o < length && r(k2o) != -1 && x1 >= n - r(k2o)) {
                        return {x1, y1};
                    }
                }
            }
            for (long k2 = -d + k2_start; k2 <= d - k2_end; k2 += 2) {
                const long k2o = offset + k2;
                long x2 = (k2 == -d || (k2 != d && r(k2o - 1) < r(k2o + 1))) ? r(k2o + 1)
                                                                             : r(k2o - 1) + 1;
                long y2 = x2 - k2;
                while (x2 < n && y2 < m && a_[a1 - 1 - x2] == b_[b1 - 1 - y2]) {
                    ++x2;
                    ++y2;
                }
                r(k2o) = x2;
                if (x2 > n) {
                    k2_end += 2;
                } else if (y2 > m) {
                    k2_start += 2;
                } else if (!odd) {
                    const long k1o = offset + delta - k2;
                    if (k1o >= 0 && k1o < length && f(k1o) != -1) {
                        const long x1 = f(k1o);
                        const long y1 = offset + x1 - k1o;
                        if (x1 >= n - x2) return {x1, y1};
                    }
                }
            }
            if (d >= COST_LIMIT) {
                // Too expensive to go on looking for the shortest path (texts made of a few
                // lines repeated in another order): split at the forward path that got
                // furthest. Any split point yields a correct diff, if not the smallest one.
                long best_x = -1, best_y = -1;
                for (long k1 = -d + k1_start; k1 <= d - k1_end; k1 += 2) {
                    const long x1 = f(offset + k1), y1 = x1 - k1;
                    if (x1 < 0 || x1 > n || y1 < 0 || y1 > m || (x1 == n && y1 == m)) continue;
                    if (x1 + y1 > best_x + best_y) {
                        best_x = x1;
                        best_y = y1;
                    }
                }
                if (best_x + best_y > 0) return {best_x, best_y};
            }
        }
        // Only reached when nothing matches at all: split anywhere.
        return {n, 0};
    }

    const std::vector<int>& a_;
    const std::vector<int>& b_;
    std::vector<char>& a_changed_;
    std::vector<char>& b_changed_;
    std::vector<long> forward_, backward_;
};

// Pairs (i, j) with a[i] == b[j] for lines that occur once on each side, keeping the longest
// run that ascends on both sides.
std::vector<std::pair<size_t, size_t>> unique_anchors(
    const std::vector<int>& a, const std::vector<int>& b,
    const std::vector<std::pair<size_t, size_t>>& counts) {
    std::vector<long> where_in_b(counts.size(), -1);
    for (size_t j = 0; j < b.size(); ++j) {
        const auto id = static_cast<size_t>(b[j]);
        if (counts[id].first == 1 && counts[id].second == 1) where_in_b[id] = static_cast<long>(j);
    }
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < a.size(); ++i) {
        const long j = where_in_b[static_cast<size_t>(a[i])];
        if (j >= 0) pairs.emplace_back(i, static_cast<size_t>(j));
    }
    // Longest increasing subsequence of the j's (patience sorting).
    std::vector<size_t> tails, previous(pairs.size(), SIZE_MAX);
    for (size_t k = 0; k < pairs.size(); ++k) {
        // Descriptors mostly keep their order, so most pairs extend the longest run; that
        // needs no search through the run's tails.
        const bool extends = tails.empty() || pairs[tails.back()].second < pairs[k].second;
        const auto pos =
            extends ? tails.end()
                    : std::lower_bound(tails.begin(), tails.end(), pairs[k].second,
                                       [&](size_t t, size_t j) { return pairs[t].second < j; });
        if (pos != tails.begin()) previous[k] = *(pos - 1);
        if (pos == tails.end()) {
            tails.push_back(k);
        } else {
            *pos = k;
        }
    }
    std::vector<std::pair<size_t, size_t>> anchors;
    for (size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = previous[k]) {
        anchors.push_back(pairs[k]);
    }
    std::reverse(anchors.begin(), anchors.end());
    return anchors;
}

// Marks every line of `a` and `b` that the diff reports as removed or added.
void mark_changes(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                  std::vector<char>& a_changed, std::vector<char>& b_changed) {
    LineIds ids(a.size() + b.size());
    const std::vector<int> a_ids = ids.ids_of(a);
    const std::vector<int> b_ids = ids.ids_of(b);
    std::vector<std::pair<size_t, size_t>> counts(ids.size());  // occurrences in a, in b
    for (const int id : a_ids) ++counts[static_cast<size_t>(id)].first;
    for (const int id : b_ids) ++counts[static_cast<size_t>(id)].second;

    // Keep only the lines that the other side has too, remembering where they came from.
    std::vector<int> a_kept, b_kept;
    std::vector<size_t> a_from, b_from;
    for (size_t i = 0; i < a.size(); ++i) {
        if (counts[static_cast<size_t>(a_ids[i])].second == 0) continue;
        a_kept.push_back(a_ids[i]);
        a_from.push_back(i);
    }
    for (size_t j = 0; j < b.size(); ++j) {
        if (counts[static_cast<size_t>(b_ids[j])].first == 0) continue;
        b_kept.push_back(b_ids[j]);
        b_from.push_back(j);
    }
    std::vector<char> a_kept_changed(a_kept.size(), 1), b_kept_changed(b_kept.size(), 1);
    EditSearch search(a_kept, b_kept, a_kept_changed, b_kept_changed);
    // Lines that occur exactly once on each side, in the same order on both, are matched
    // up front and cut the search into independent pieces: without them the search costs
    // the product of size and edit distance, which grows with the square of a descriptor
    // whose changes are spread throughout.
    size_t a_at = 0, b_at = 0;
    for (const auto& [i, j] : unique_anchors(a_kept, b_kept, counts)) {
        search.run(a_at, i, b_at, j);
        a_kept_changed[i] = 0;
        b_kept_changed[j] = 0;
        a_at = i + 1;
        b_at = j + 1;
    }
    search.run(a_at, a_kept.size(), b_at, b_kept.size());

    a_changed.assign(a.size(), 1);
    b_changed.assign(b.size(), 1);
    for (size_t i = 0; i < a_kept.size(); ++i) {
        if (!a_kept_changed[i]) a_changed[a_from[i]] = 0;
    }
    for (size_t j = 0; j < b_kept.size(); ++j) {
        if (!b_kept_changed[j]) b_changed[b_from[j]] = 0;
    }
}

// One run of removed and/or added lines: a[a_begin, a_end) became b[b_begin, b_end).
struct Change {
    size_t a_begin, a_end, b_begin, b_end;
};

std::vector<Change> changes_of(const std::vector<char>& a_changed,
                               const std::vector<char>& b_changed) {
    std::vector<Change> changes;
    size_t i = 0, j = 0;
    const size_t n = a_changed.size(), m = b_changed.size();
    while (i < n || j < m) {
        if (i < n && j < m && !a_changed[i] && !b_changed[j]) {
            ++i;
            ++j;
            continue;
        }
        Change c{i, i, j, j};
        while (i < n && a_changed[i]) ++i;
        while (j < m && b_changed[j]) ++j;
        c.a_end = i;
        c.b_end = j;
        changes.push_back(c);
    }
    return changes;
}

void append_range(std::string& out, size_t begin, size_t count) {
    out += std::to_string(count == 0 ? begin : begin + 1);
    if (count != 1) out.append(",").append(std::to_string(count));
}

// The diff as one text: its lines joined by "\n", with no final one.
class TextSink final : public detail::DiffSink {
  public:
    void header(std::string_view line) override { next().append(line); }
    void body(char marker, std::string_view line) override {
        next().push_back(marker);
        out_.append(line);
    }
    std::string take() { return std::move(out_); }

  private:
    std::string& next() {
        if (!out_.empty()) out_.push_back('\n');
        return out_;
    }
    std::string out_;
};

}  // namespace

namespace detail {

void unified_diff(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                  std::string_view from_label, std::string_view to_label, DiffSink& sink) {
    std::vector<char> a_changed, b_changed;
    mark_changes(a, b, a_changed, b_changed);
    const std::vector<Change> changes = changes_of(a_changed, b_changed);
    if (changes.empty()) return;

    std::string line = "--- ";
    sink.header(line.append(from_label));
    line = "+++ ";
    sink.header(line.append(to_label));
    size_t first = 0;
    while (first < changes.size()) {
        // Changes whose unchanged gap is at most twice the context share a hunk.
        size_t last = first;
        while (last + 1 < changes.size() &&
               changes[last + 1].a_begin - changes[last].a_end <= 2 * CONTEXT) {
            ++last;
        }
        const Change& head = changes[first];
        const Change& tail = changes[last];
        const size_t lead = std::min(CONTEXT, head.a_begin);
        const size_t trail = std::min(CONTEXT, a.size() - tail.a_end);
        const size_t a_begin = head.a_begin - lead, b_begin = head.b_begin - lead;
        const size_t a_end = tail.a_end + trail, b_end = tail.b_end + trail;
        line = "@@ -";
        append_range(line, a_begin, a_end - a_begin);
        line.append(" +");
        append_range(line, b_begin, b_end - b_begin);
        line.append(" @@");
        sink.header(line);
        size_t ai = a_begin;
        for (size_t c = first; c <= last; ++c) {
            for (; ai < changes[c].a_begin; ++ai) sink.body(' ', a[ai]);
            for (; ai < changes[c].a_end; ++ai) sink.body('-', a[ai]);
            for (size_t bj = changes[c].b_begin; bj < changes[c].b_end; ++bj) {
                sink.body('+', b[bj]);
            }
        }
        for (; ai < a_end; ++ai) sink.body(' ', a[ai]);
        first = last + 1;
    }
}

std::string unified_diff(std::string_view builtin_normalized, std::string_view public_normalized) {
    TextSink text;
    unified_diff(support::split_lines(builtin_normalized), support::split_lines(public_normalized),
                 "builtin/ip.yml (normalized)", "public/ip.yml (normalized)", text);
    return text.take();
}

}  // namespace detail
}  // namespace sdk::cli::zel_sync

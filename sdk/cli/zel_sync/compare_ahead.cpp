/*
 * Judges, before a sync copies anything, which builtin files already match their public
 * counterparts. One ordered pass over both sets picks the paths to compare, then worker threads,
 * each with its own pair of readers, compare them. The answers come back by item index, so the
 * list keeps the builtin set's order. A pair that a worker cannot compare keeps a default answer
 * instead of raising its error here.
 */
#include "sdk/cli/zel_sync/compare_ahead.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/pool.hpp"
#include "sdk/cli/zel_sync/relpath.hpp"

namespace sdk::cli::zel_sync::detail {

// The cursor only moves forward, so paths must be asked for in ascending rel_path_less order. With
// files a, c, d, asking for b stops at c and finds none; asking for c then returns 1.
std::optional<size_t> Beside::find(std::string_view rel) {
    for (; next_ < files_.size(); ++next_) {
        const std::string& at = files_.rel(next_, buf_);
        if (at == rel) return next_;
        if (!rel_path_less(at, rel)) break;
    }
    return std::nullopt;
}

Compared compare_for_copy(TreeReader& builtin_side, TreeReader& public_side,
                          const SourceBound& bound, const std::string& rel) {
    const auto dst = public_side.open_if_regular(rel);
    if (!dst) return {Compared::Kind::differs, std::nullopt};  // nothing opened to judge
    const SourceFile src = builtin_side.open_source(rel, bound, nullptr);
    const bool same = same_bytes(src, *dst, Reading::to_difference);
    return {same ? Compared::Kind::same : Compared::Kind::differs, file_id(src.status)};
}

std::vector<Ahead> compare_ahead(const Trees& trees, const SharedSet& b_files,
                                 const SharedSet& p_files, size_t threads, Progress* progress) {
    std::vector<Ahead> items;
    {
        Beside beside(p_files);
        std::string b_rel;
        for (size_t i = 0; i < b_files.size(); ++i) {
            const std::string& rel = b_files.rel(i, b_rel);
            const auto j = beside.find(rel);
            if (rel != "ip.yml" && j && !p_files.is_link(*j)) items.push_back({i, {}});
        }
    }
    // Zero or one thread gives one worker; a larger request is capped by what the item count
    // warrants.
    const size_t workers = threads <= 1 ? 1 : std::min(threads, threads_for(items.size()));
    const SourceBound bound = trees.source_bound();
    ProgressCount count(progress, "compared", items.size());
    side_by_side<Compared>(
        items.size(), workers, Pacing(workers * ITEMS_AHEAD_PER_THREAD),
        [&](const Pace&, Shortage& shortage) {
            return [&, readers = std::optional<TreeReaders>(),
                    rel = std::string()](size_t item) mutable noexcept -> Worked<Compared> {
                try {
                    // Opened on the first item and inside the try, since an exception leaving this
                    // noexcept lambda would end the program. If opening fails, the next item tries
                    // again.
                    if (!readers) readers.emplace(trees.builtin, trees.public_, Mounts::refused);
                    b_files.rel(items[item].index, rel);
                    return {true, compare_for_copy(readers->builtin_side, readers->public_side,
                                                   bound, rel)};
                } catch (...) {
                    shortage.note(std::current_exception());
                    return {};
                }
            };
        },
        [](size_t) { return Compared{}; },
        [&](size_t item, Compared answer) {
            items[item].answer = std::move(answer);
            count.step();
        });
    return items;
}

}  // namespace sdk::cli::zel_sync::detail

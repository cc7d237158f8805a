#include "sdk/cli/zel_sync_pool.hpp"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync_walk.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

// A user's choice beyond this is taken for this many.
constexpr size_t MOST_THREADS_ASKED = 64;

std::optional<size_t> asked_for() {
    const char* value = std::getenv(std::string(THREADS_ENV).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    size_t n = 0;
    const char* end = value + std::strlen(value);
    const auto [ptr, ec] = std::from_chars(value, end, n);
    if (ec != std::errc() || ptr != end || n == 0) return std::nullopt;
    return n < MOST_THREADS_ASKED ? n : MOST_THREADS_ASKED;
}

size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<size_t>(n) : 1;
}

}  // namespace

size_t thread_count() {
    if (const auto n = asked_for()) return *n;
    const size_t cores = usable_cores();
    return cores < MAX_THREADS ? cores : MAX_THREADS;
}

namespace {

// One directory at the root of either tree, walked as one item.
struct SubtreeResult {
    std::vector<std::string> paths;
    std::exception_ptr failure;
};

// The shared set of `root` from its listing and the walks of its directories, `next` the first
// of them among `walked`.
std::vector<std::string> assemble(ListedRoot& root, std::vector<SubtreeResult>& walked,
                                  size_t next) {
    std::vector<std::string> out;
    for (WalkEntry& entry : root.entries) {
        if (!entry.is_dir) {
            out.push_back(std::move(entry.name));
            continue;
        }
        std::vector<std::string>& paths = walked[next++].paths;
        out.insert(out.end(), std::make_move_iterator(paths.begin()),
                   std::make_move_iterator(paths.end()));
    }
    return out;
}

}  // namespace

SharedSets shared_sets(const std::filesystem::path& builtin_tree,
                       const std::filesystem::path& public_tree, size_t threads) {
    SharedSets sets;
    if (threads <= 1) {
        sets.builtin = shared_rel_paths(builtin_tree);
        sets.public_ = shared_rel_paths(public_tree);
        return sets;
    }
    // Both roots are listed here, and every directory in them is walked as one item: the
    // failure reported is the first that a walk of the builtin tree, then of the public tree,
    // meets.
    ListedRoot roots[2] = {list_root(builtin_tree), {}};
    std::exception_ptr public_root_failure;
    try {
        roots[1] = list_root(public_tree);
    } catch (...) {
        public_root_failure = std::current_exception();
    }
    std::vector<std::pair<const ListedRoot*, const std::string*>> dirs;
    size_t builtin_dirs = 0;
    for (const ListedRoot& root : roots) {
        for (const WalkEntry& entry : root.entries) {
            if (entry.is_dir) dirs.emplace_back(&root, &entry.name);
        }
        if (&root == &roots[0]) builtin_dirs = dirs.size();
    }
    std::vector<SubtreeResult> walked = run_all<SubtreeResult>(
        dirs.size(), threads,
        [&] {
            return [&](size_t item) noexcept {
                SubtreeResult result;
                try {
                    walk_below(*dirs[item].first, *dirs[item].second, result.paths);
                } catch (...) {
                    result.failure = std::current_exception();
                }
                return result;
            };
        },
        [](const SubtreeResult& result) { return !result.failure; });
    // A public root that failed has no directories: any failure below the builtin root comes
    // first.
    for (const SubtreeResult& result : walked) {
        if (result.failure) std::rethrow_exception(result.failure);
    }
    if (public_root_failure) std::rethrow_exception(public_root_failure);
    sets.builtin = assemble(roots[0], walked, 0);
    sets.public_ = assemble(roots[1], walked, builtin_dirs);
    return sets;
}

OrderedQueue::OrderedQueue(size_t count, size_t window)
    : count_(count), window_(window), finished_(new std::atomic<size_t>[window]) {
    for (size_t i = 0; i < window; ++i) finished_[i].store(0, std::memory_order_relaxed);
}

std::optional<size_t> OrderedQueue::take() {
    const size_t item = next_.fetch_add(1);
    if (item >= count_ || stopped_.load()) return std::nullopt;
    size_t released = released_.load();
    while (item >= released + window_) {
        released_.wait(released);
        if (stopped_.load()) return std::nullopt;
        released = released_.load();
    }
    return item;
}

void OrderedQueue::finish(size_t item) {
    std::atomic<size_t>& slot = finished_[item % window_];
    slot.store(item + 1, std::memory_order_release);
    slot.notify_one();
}

void OrderedQueue::await(size_t item) {
    std::atomic<size_t>& slot = finished_[item % window_];
    size_t seen = slot.load(std::memory_order_acquire);
    while (seen != item + 1) {
        slot.wait(seen, std::memory_order_acquire);
        seen = slot.load(std::memory_order_acquire);
    }
}

void OrderedQueue::release(size_t item) {
    released_.store(item + 1);
    released_.notify_all();
}

void OrderedQueue::stop() {
    stopped_.store(true);
    released_.fetch_add(1);  // any change wakes the workers that wait for the window
    released_.notify_all();
}

}  // namespace sdk::cli::zel_sync::detail

#pragma once
// The gate's worker pool: numbered items worked on by a few threads, their results taken by
// the calling thread one by one in item order.
//
// Items are handed out in order, and the caller takes result 0, then 1, and so on, so whatever
// it does with them (report, write, fail) happens in the order of a run on one thread. At most
// `window` items are worked on ahead of the one the caller waits for: that bounds the memory
// (and the open files) that finished results hold, whatever the number of items. Once the
// caller stops, or fails, no further item is handed out; the threads end before run_in_order
// returns or passes the failure on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace sdk::cli::zel_sync::detail {

// The environment variable that sets how many threads the gate uses; 1 runs it on one thread.
inline constexpr std::string_view THREADS_ENV = "ZEL_SYNC_THREADS";

// More threads than this gain little or lose: past it the page cache and the kernel's locks are
// the limit, and where that lies depends on the machine. A check of 20,000 files, on two
// 15-core machines: fastest on 6 to 8 threads on one, on 4 to 5 on the other (where 6 took
// 1.1x and 8 1.6x the time of 5); six is near the best on both.
inline constexpr size_t MAX_THREADS = 6;

// The number of threads to use: THREADS_ENV when it holds a whole number from 1 up (at most
// 64), else the cores this process may run on (sched_getaffinity), at most MAX_THREADS.
[[nodiscard]] size_t thread_count();

// Files per thread below which another thread costs more (its start, its readers) than it
// saves: measured on a tree of 321 files, 4 to 6 threads were fastest and 8 slower than 2.
inline constexpr size_t FILES_PER_THREAD = 64;

// The threads for `files` files: thread_count() when THREADS_ENV asks for a number, else as
// many as thread_count() allows and the files are worth, one for every FILES_PER_THREAD.
[[nodiscard]] size_t threads_for(size_t files);

// How far ahead of the calling thread the workers of run_in_order() may go: every item within
// `window` of the one the caller waits for is worked on; a worker that asks Pace::wait_near()
// first (before work that holds resources until the caller takes its result) waits until its
// item is within `near` (at most `window`; 0 means `window`).
struct Pacing {
    Pacing(size_t window_items, size_t near_items = 0)  // NOLINT(google-explicit-constructor)
        : window(window_items),
          near(near_items == 0 || near_items > window_items ? window_items : near_items) {}
    size_t window;
    size_t near;
};

// The bookkeeping that the threads of one run share: which item comes next, which results are
// finished, and how far the caller has got.
class OrderedQueue {
  public:
    OrderedQueue(size_t count, Pacing pacing);

    // Worker side: the next item to work on, once it lies inside the window; none when every
    // item is handed out or the run was stopped.
    [[nodiscard]] std::optional<size_t> take();
    // Worker side: waits until `item` lies within the pacing's `near` of the caller; false when
    // the run was stopped meanwhile.
    [[nodiscard]] bool wait_near(size_t item);
    // Worker side: the result of `item` is in its slot (item % window).
    void finish(size_t item);

    // Caller side: waits until `item` is finished.
    void await(size_t item);
    // Caller side: done with `item`; its slot may take a later result.
    void release(size_t item);
    // No further item is handed out; waiting workers wake up and end.
    void stop();

    // The most items a queue takes (its counters are 32-bit, see below).
    static constexpr size_t MAX_ITEMS = 0xfffffff0;

  private:
    // What threads wait on is 32 bits wide: the kernel waits on such words directly, while
    // waiting on a wider one goes through a shared stand-in, so that every notification wakes
    // every waiter of the process (a storm of wake-ups once items are small).
    using Count = std::uint32_t;

    // Sleeps until `item` lies within `distance` of the caller or the run stops; false then.
    bool wait_within(size_t item, size_t distance);

    size_t count_;
    size_t window_;
    size_t near_;
    std::atomic<size_t> next_{0};
    std::atomic<Count> released_{0};  // every item below this is released
    std::atomic<bool> stopped_{false};
    // Workers asleep until the window moves, and where the caller last woke them: it wakes
    // them once for every half of `near` it has moved on (waking all for every item was most
    // of the caller's time when items are small), and always before it waits itself.
    std::atomic<size_t> sleepers_{0};
    size_t woken_at_ = 0;
    void wake_sleepers();
    std::unique_ptr<std::atomic<Count>[]> finished_;  // per slot: 1 + its last finished item
};

// True for a failure that says the system is short of something that several threads use more
// of than one: space, descriptors, memory (ENOSPC, EDQUOT, EMFILE, ENFILE, ENOMEM, bad_alloc).
// Met while threads work side by side, it may be theirs: the side-by-side part ends, and one
// thread must meet it again before it counts.
[[nodiscard]] bool short_of_resources(const std::exception_ptr& failure) noexcept;

// Starts `body` on a thread of `pool`; false when the system gives no further thread (a limit
// on processes, say): the run then goes on with the threads it has, the same work and results.
template <class Body>
bool start_thread(std::vector<std::jthread>& pool, Body&& body) {
    try {
        pool.emplace_back(std::forward<Body>(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// What a worker of run_in_order() may ask of the run's pacing.
class Pace {
  public:
    explicit Pace(OrderedQueue* queue) : queue_(queue) {}
    // Waits until `item` is within the pacing's `near` of the calling thread; false when the
    // run stopped meanwhile. On the calling thread itself it never waits.
    [[nodiscard]] bool wait_near(size_t item) const {
        return queue_ == nullptr || queue_->wait_near(item);
    }

  private:
    OrderedQueue* queue_;
};

// Works on items 0..count-1 with `threads` threads and hands each result, in item order, to
// take_result(item, result) on the calling thread; that returns false to stop early. Each
// thread first calls make_worker(pace) (or make_worker()) and then worker(item) for the items
// it takes; neither may throw (a result carries its own failure). With one thread (or none)
// everything runs on the calling thread, and no thread is started.
template <class Result, class MakeWorker, class TakeResult>
void run_in_order(size_t count, size_t threads, Pacing pacing, MakeWorker make_worker,
                  TakeResult take_result) {
    const auto worker_for = [&](const Pace& pace) {
        if constexpr (std::is_invocable_v<MakeWorker&, const Pace&>) {
            return make_worker(pace);
        } else {
            (void)pace;
            return make_worker();
        }
    };
    const auto on_this_thread = [&] {
        auto worker = worker_for(Pace(nullptr));
        for (size_t item = 0; item < count; ++item) {
            if (!take_result(item, worker(item))) return;
        }
    };
    if (threads <= 1 || count <= 1 || count > OrderedQueue::MAX_ITEMS) return on_this_thread();
    const size_t window = pacing.window;
    std::vector<Result> slots(window);
    OrderedQueue queue(count, pacing);
    std::vector<std::jthread> pool;
    // Declared after the pool, so it runs first on every way out: stop, then join.
    struct Stopper {
        OrderedQueue& queue;
        ~Stopper() { queue.stop(); }
    } stopper{queue};
    const auto work = [&] {
        auto worker = worker_for(Pace(&queue));
        while (const std::optional<size_t> item = queue.take()) {
            slots[*item % window] = worker(*item);
            queue.finish(*item);
        }
    };
    for (size_t t = 0; t < threads && start_thread(pool, work); ++t) {
    }
    if (pool.empty()) return on_this_thread();
    for (size_t item = 0; item < count; ++item) {
        queue.await(item);
        Result result = std::move(slots[item % window]);
        queue.release(item);
        if (!take_result(item, std::move(result))) return;
    }
}

// Works on items 0..count-1 with `threads` threads, the calling thread one of them, and
// returns every result in item order once all are done: nobody waits for anybody until the
// end, which suits work whose results are small. Each thread takes the next item in turn with
// its own worker from make_worker(); neither may throw. Once done(result) is false for some
// item, no later item is handed out: every result before the first such item is there, and
// those after it may be left default-constructed (for the caller to redo in its turn).
template <class Result, class MakeWorker, class Done>
[[nodiscard]] std::vector<Result> run_all(size_t count, size_t threads, MakeWorker make_worker,
                                          Done done) {
    std::vector<Result> results(count);
    std::atomic<size_t> next{0};
    std::atomic<size_t> last{count};  // no item above this is handed out
    const auto work = [&] {
        auto worker = make_worker();
        for (size_t item; (item = next.fetch_add(1)) < count && item <= last.load();) {
            results[item] = worker(item);
            if (done(results[item])) continue;
            size_t seen = last.load();
            while (item < seen && !last.compare_exchange_weak(seen, item)) {
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        for (size_t t = 1; t < threads && t < count && start_thread(pool, work); ++t) {
        }
        work();
    }
    return results;
}

}  // namespace sdk::cli::zel_sync::detail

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
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace sdk::cli::zel_sync::detail {

// The environment variable that sets how many threads the gate uses; 1 runs it on one thread.
inline constexpr std::string_view THREADS_ENV = "ZEL_SYNC_THREADS";

// More threads than this gain nothing: past it the page cache is the limit.
inline constexpr size_t MAX_THREADS = 4;

// The number of threads to use: THREADS_ENV when it holds a whole number from 1 up (at most
// 64), else the cores this process may run on (sched_getaffinity), at most MAX_THREADS.
[[nodiscard]] size_t thread_count();

// The bookkeeping that the threads of one run share: which item comes next, which results are
// finished, and how far the caller has got.
class OrderedQueue {
  public:
    OrderedQueue(size_t count, size_t window);

    // Worker side: the next item to work on, once it lies inside the window; none when every
    // item is handed out or the run was stopped.
    [[nodiscard]] std::optional<size_t> take();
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

    size_t count_;
    size_t window_;
    std::atomic<size_t> next_{0};
    std::atomic<Count> released_{0};  // every item below this is released
    std::atomic<bool> stopped_{false};
    // Workers asleep until the window moves, and where the caller last woke them: it wakes
    // them once for every half window it has moved on (waking all for every item was most of
    // the caller's time when items are small), and always before it waits itself.
    std::atomic<size_t> sleepers_{0};
    size_t woken_at_ = 0;
    void wake_sleepers();
    std::unique_ptr<std::atomic<Count>[]> finished_;  // per slot: 1 + its last finished item
};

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

// Works on items 0..count-1 with `threads` threads and hands each result, in item order, to
// take_result(item, result) on the calling thread; that returns false to stop early. Each
// thread first calls make_worker() and then worker(item) for the items it takes; neither may
// throw (a result carries its own failure). With one thread (or none) everything runs on the
// calling thread, and no thread is started.
template <class Result, class MakeWorker, class TakeResult>
void run_in_order(size_t count, size_t threads, size_t window, MakeWorker make_worker,
                  TakeResult take_result) {
    const auto on_this_thread = [&] {
        auto worker = make_worker();
        for (size_t item = 0; item < count; ++item) {
            if (!take_result(item, worker(item))) return;
        }
    };
    if (threads <= 1 || count <= 1 || count > OrderedQueue::MAX_ITEMS) return on_this_thread();
    std::vector<Result> slots(window);
    OrderedQueue queue(count, window);
    std::vector<std::jthread> pool;
    // Declared after the pool, so it runs first on every way out: stop, then join.
    struct Stopper {
        OrderedQueue& queue;
        ~Stopper() { queue.stop(); }
    } stopper{queue};
    const auto work = [&] {
        auto worker = make_worker();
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

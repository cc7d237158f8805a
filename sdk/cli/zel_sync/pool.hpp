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

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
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
// the limit, and where that lies depends on the machine (bench/README.md has the measurements
// that chose it).
inline constexpr size_t MAX_THREADS = 6;

// The number of threads to use: THREADS_ENV when it holds a whole number from 1 up (at most
// 64), else the cores this process may run on (sched_getaffinity), at most MAX_THREADS.
[[nodiscard]] size_t thread_count();

// Files per thread below which another thread costs more (its start, its readers) than it
// saves (see bench/README.md).
inline constexpr size_t FILES_PER_THREAD = 64;

// The threads for `files` files: thread_count() when THREADS_ENV asks for a number, else as
// many as thread_count() allows and the files are worth, one for every FILES_PER_THREAD.
[[nodiscard]] size_t threads_for(size_t files);

// Items per thread that the workers of a comparison or a walk may finish ahead of the one the
// calling thread takes: results that small cost little to keep, and the workers rarely wait.
inline constexpr size_t ITEMS_AHEAD_PER_THREAD = 64;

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
    // The next item to work on, when there is one inside the window now; never waits.
    [[nodiscard]] std::optional<size_t> try_take();

    // Caller side: true when `item` is finished.
    [[nodiscard]] bool finished(size_t item) const;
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

// The stack of each worker thread. Nothing the workers run recurses (the walk keeps its own
// stack), and a thread of the C library's making would reserve 8 MiB and keep it reserved for
// reuse after the thread ends: under a limit on address space (ulimit -v), a run on threads
// would then fail where one on a single thread completes.
inline constexpr size_t WORKER_STACK_BYTES = size_t{1} << 20;

// A worker thread on a stack of its own (WORKER_STACK_BYTES and a guard page), which is given
// back to the system once the thread is joined: what a run on threads reserved is free again for
// the rest of the run. Joined when it goes, as std::jthread is.
class WorkerThread {
  public:
    // Starts `body`; throws std::system_error or std::bad_alloc when the system gives no thread
    // or no memory for its stack.
    explicit WorkerThread(std::function<void()> body);
    WorkerThread(WorkerThread&& other) noexcept = default;
    WorkerThread& operator=(WorkerThread&&) = delete;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread();

    // What the thread runs on, kept in one place while the handle moves.
    struct State {
        std::function<void()> body;
        void* stack = nullptr;
        size_t size = 0;
        pthread_t id{};
    };

  private:
    std::unique_ptr<State> state_;
};

// Starts `body` on a thread of `pool`; false when the system gives no further thread (a limit
// on processes, say) or no memory for it: the run then goes on with the threads it has, the
// same work and results.
template <class Body>
bool start_thread(std::vector<WorkerThread>& pool, Body&& body) {
    try {
        pool.reserve(pool.size() + 1);
        pool.emplace_back(std::function<void()>(std::forward<Body>(body)));
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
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
// take_result(item, result) on the calling thread; that returns false to stop early. When the
// pacing sets no nearer limit than its window (results that cost nothing to hold ahead), the
// calling thread works on items too while the one it waits for is not done. The engine
// of side_by_side() below, which is what the stages use. Each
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
    // What only a run on threads needs: without the memory for it, the run is one thread's.
    std::optional<std::vector<Result>> held_slots;
    std::optional<OrderedQueue> held_queue;
    try {
        held_slots.emplace(window);
        held_queue.emplace(count, pacing);
    } catch (const std::bad_alloc&) {
        return on_this_thread();
    }
    std::vector<Result>& slots = *held_slots;
    OrderedQueue& queue = *held_queue;
    std::vector<WorkerThread> pool;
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
    // A calling thread that helps is one of the `threads`.
    const bool helps = pacing.near == pacing.window;
    const size_t workers = helps ? threads - 1 : threads;
    for (size_t t = 0; t < workers && start_thread(pool, work); ++t) {
    }
    if (pool.empty()) return on_this_thread();
    auto own = worker_for(Pace(nullptr));
    for (size_t item = 0; item < count; ++item) {
        while (helps && !queue.finished(item)) {
            const std::optional<size_t> other = queue.try_take();
            if (!other) break;
            slots[*other % window] = own(*other);
            queue.finish(*other);
        }
        queue.await(item);
        Result result = std::move(slots[item % window]);
        queue.release(item);
        if (!take_result(item, std::move(result))) return;
    }
}

// What the workers of side_by_side() share: whether one of them met a shortage of space,
// descriptors or memory.
class Shortage {
  public:
    // Notes `failure` when it is such a shortage; true when it is.
    bool note(const std::exception_ptr& failure) noexcept {
        if (!short_of_resources(failure)) return false;
        met_.store(true);
        return true;
    }
    [[nodiscard]] bool met() const noexcept { return met_.load(); }

  private:
    std::atomic<bool> met_{false};
};

// What a worker of side_by_side() made of an item: its result, or nothing (`done` false) where it
// could not do it. (A flag beside the result rather than an optional: g++ 12 at -O3 takes an
// optional of a record holding optionals for uninitialised.)
template <class Result>
struct Worked {
    bool done = false;
    Result result{};
};

// The one way the gate works on items side by side, and its one rule for what fails there.
// Items 0..count-1 are worked on by `threads` threads (run_in_order, with `pacing`), and every
// result is handed to take(item, result) on the calling thread in item order, so whatever the
// caller does with them (report, write, fail) happens in the order of one thread:
//   make_worker(pace, shortage) gives each thread its worker; worker(item) gives the result as
//       Worked<Result>, not done for an item it could not do (it notes a shortage in
//       `shortage`); it may not throw;
//   redo(item) does an item on the calling thread, in its turn, where a worker could not: it
//       meets the same failure there (or none, where the failure came from sharing);
//   take(item, result) may throw, which ends the run.
// Once a shortage is met, on a worker or in take(), the parallel part ends: no further item goes
// to the workers, their threads end, and the calling thread does the items left itself (the item
// whose take() met the shortage again too), as a run on one thread does.
template <class Result, class MakeWorker, class Redo, class Take>
void side_by_side(size_t count, size_t threads, Pacing pacing, MakeWorker make_worker, Redo redo,
                  Take take) {
    Shortage shortage;
    size_t next = 0;  // the first item not taken
    if (threads > 1) {
        run_in_order<Worked<Result>>(
            count, threads, pacing, [&](const Pace& pace) { return make_worker(pace, shortage); },
            [&](size_t item, Worked<Result> worked) {
                if (!worked.done) {
                    if (shortage.met()) return false;
                    worked.result = redo(item);
                }
                try {
                    take(item, std::move(worked.result));
                } catch (...) {
                    if (!shortage.note(std::current_exception())) throw;
                    return false;
                }
                next = item + 1;
                return !shortage.met();
            });
    }
    for (; next < count; ++next) take(next, redo(next));
}

}  // namespace sdk::cli::zel_sync::detail

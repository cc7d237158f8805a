/*
 * Decides how many threads to use, starts each on a stack mapped for it, and paces the workers
 * against one calling thread. Workers loop over take() and finish(); the calling thread goes
 * through await() and release() in item order. They meet in three atomics: next_ hands out items,
 * finished_ publishes results per slot, and released_ moves the window. stop() must come before
 * the workers are joined, or one asleep at the window would never end.
 */
#include "sdk/cli/zel_sync/pool.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace sdk::cli::zel_sync::detail {
namespace {

// A user's choice beyond this is taken for this many.
constexpr size_t MOST_THREADS_ASKED = 64;

// The whole value must be a number: "8x", "0" and one too large for size_t count as unset, while
// "200" gives 64.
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

namespace {

void* run_worker(void* state) {
    static_cast<WorkerThread::State*>(state)->body();
    return nullptr;
}

}  // namespace

// The state is filled in before pthread_create, as the new thread may run the body at once. It
// lives on the heap, so the raw pointer handed over stays valid when the handle moves.
WorkerThread::WorkerThread(std::function<void()> body) : state_(std::make_unique<State>()) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    state_->body = std::move(body);
    state_->size = WORKER_STACK_BYTES + page;
    void* stack = ::mmap(nullptr, state_->size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) throw std::bad_alloc();
    state_->stack = stack;
    // The lowest page stays unmapped for access: an overflow faults instead of writing below.
    int err = ::mprotect(stack, page, PROT_NONE) == 0 ? 0 : errno;
    pthread_attr_t attr;
    if (err == 0) err = ::pthread_attr_init(&attr);
    if (err == 0) {
        // The stack begins one page up, leaving the guard page at the low end, towards which it
        // grows.
        err = ::pthread_attr_setstack(&attr, static_cast<char*>(stack) + page, WORKER_STACK_BYTES);
        if (err == 0) err = ::pthread_create(&state_->id, &attr, run_worker, state_.get());
        ::pthread_attr_destroy(&attr);
    }
    // A constructor that throws gets no destructor call, so the mapping is given back here.
    if (err != 0) {
        ::munmap(stack, state_->size);
        state_.reset();
        throw std::system_error(err, std::generic_category(), "start a worker thread");
    }
}

WorkerThread::~WorkerThread() {
    // A moved-from handle, as left when the pool's vector grows, has nothing to join or unmap.
    if (!state_) return;
    ::pthread_join(state_->id, nullptr);
    ::munmap(state_->stack, state_->size);
}

bool short_of_resources(const std::exception_ptr& failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::system_error& e) {
        const int err = e.code().value();
        return e.code().category() == std::generic_category() &&
               (err == ENOSPC || err == EDQUOT || err == EMFILE || err == ENFILE || err == ENOMEM);
    } catch (...) {
        return false;
    }
}

size_t thread_count() {
    if (const auto n = asked_for()) return *n;
    const size_t cores = usable_cores();
    return cores < MAX_THREADS ? cores : MAX_THREADS;
}

size_t threads_for(size_t files) {
    const size_t most = thread_count();
    if (asked_for()) return most;
    // Rounds up: 65 files are worth 2 threads, and 0 files give 0, raised to 1 below.
    const size_t worth = (files + FILES_PER_THREAD - 1) / FILES_PER_THREAD;
    return worth < 1 ? 1 : worth < most ? worth : most;
}

OrderedQueue::OrderedQueue(size_t count, Pacing pacing)
    : count_(count),
      window_(pacing.window),
      near_(pacing.near),
      finished_(new std::atomic<Count>[pacing.window]) {
    // Zero means nothing finished yet, since item 0 stores 1.
    for (size_t i = 0; i < window_; ++i) finished_[i].store(0, std::memory_order_relaxed);
}

std::optional<size_t> OrderedQueue::take() {
    const size_t item = next_.fetch_add(1);
    if (item >= count_ || stopped_.load()) return std::nullopt;
    if (!wait_within(item, window_)) return std::nullopt;
    return item;
}

// Claims an item only once it is inside the window: the calling thread moves the window itself, so
// it must not wait on it. With released_ 10 and window 4, items 10 to 13 qualify.
std::optional<size_t> OrderedQueue::try_take() {
    size_t item = next_.load();
    while (true) {
        if (item >= count_ || stopped_.load() || item >= released_.load() + window_)
            return std::nullopt;
        if (next_.compare_exchange_weak(item, item + 1)) return item;
    }
}

bool OrderedQueue::finished(size_t item) const {
    return finished_[item % window_].load(std::memory_order_acquire) ==
           static_cast<Count>(item + 1);
}

bool OrderedQueue::wait_near(size_t item) { return wait_within(item, near_); }

bool OrderedQueue::wait_within(size_t item, size_t distance) {
    Count released = released_.load();
    while (item >= released + distance) {
        sleepers_.fetch_add(1);
        // Looked at again once counted as a sleeper: a caller that moved on in between and saw
        // no sleeper has not woken anybody.
        if (released_.load() == released && !stopped_.load()) released_.wait(released);
        sleepers_.fetch_sub(1);
        // stop() changes released_ too, so the flag is checked before the new value is taken as
        // progress.
        if (stopped_.load()) return false;
        released = released_.load();
    }
    return !stopped_.load();
}

void OrderedQueue::finish(size_t item) {
    std::atomic<Count>& slot = finished_[item % window_];
    // The release store pairs with the acquire loads in finished() and await(), making the result
    // in the slot visible.
    slot.store(static_cast<Count>(item + 1), std::memory_order_release);
    slot.notify_one();
}

void OrderedQueue::await(size_t item) {
    std::atomic<Count>& slot = finished_[item % window_];
    const auto wanted = static_cast<Count>(item + 1);
    Count seen = slot.load(std::memory_order_acquire);
    if (seen != wanted) wake_sleepers();  // nobody may be left asleep while the caller waits
    while (seen != wanted) {
        slot.wait(seen, std::memory_order_acquire);
        seen = slot.load(std::memory_order_acquire);
    }
}

void OrderedQueue::release(size_t item) {
    // The result must be moved out before this: item + window may now overwrite the slot.
    released_.store(static_cast<Count>(item + 1));
    // With near_ 8 the threshold is 4: from woken_at_ 0, releasing items 0 to 2 wakes nobody and
    // item 3 does.
    if (item + 1 - woken_at_ >= (near_ + 1) / 2) wake_sleepers();
}

void OrderedQueue::wake_sleepers() {
    woken_at_ = released_.load();
    if (sleepers_.load() != 0) released_.notify_all();
}

void OrderedQueue::stop() {
    stopped_.store(true);
    released_.fetch_add(1);  // any change wakes the workers that wait for the window
    released_.notify_all();
}

}  // namespace sdk::cli::zel_sync::detail

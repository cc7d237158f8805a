#include "sdk/cli/zel_sync/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.hpp"

namespace zs = sdk::cli::zel_sync::detail;
using testing_support::ScopedEnv;

namespace {

// A worker whose items take uneven times, so that they finish out of order.
struct SlowSquare {
    std::atomic<size_t>& started;
    size_t operator()(size_t item) noexcept {
        started.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds((item * 7919) % 300));
        return item * item;
    }
};

TEST(RunInOrder, ResultsArriveInItemOrderWhateverTheThreads) {
    for (const size_t threads : {size_t{1}, size_t{2}, size_t{4}, size_t{9}}) {
        SCOPED_TRACE(threads);
        std::atomic<size_t> started{0};
        std::vector<size_t> seen;
        zs::run_in_order<size_t>(
            500, threads, 8, [&] { return SlowSquare{started}; },
            [&](size_t item, size_t result) {
                EXPECT_EQ(result, item * item);
                seen.push_back(item);
                return true;
            });
        ASSERT_EQ(seen.size(), 500u);
        for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], i);
        EXPECT_EQ(started.load(), 500u);
    }
}

TEST(RunInOrder, StoppingOrFailingEndsTheWorkWithinTheWindow) {
    constexpr size_t WINDOW = 6;
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "failure" : "stop");
        std::atomic<size_t> started{0};
        size_t taken = 0;
        const auto run = [&] {
            zs::run_in_order<size_t>(
                10000, 4, WINDOW, [&] { return SlowSquare{started}; },
                [&](size_t item, size_t) {
                    ++taken;
                    if (item < 20) return true;
                    if (fail) throw std::runtime_error("stop here");
                    return false;
                });
        };
        if (fail) {
            EXPECT_THROW(run(), std::runtime_error);
        } else {
            run();
        }
        EXPECT_EQ(taken, 21u);
        // Nothing beyond the window ahead of the last result taken was started; the threads
        // have ended (run_in_order returned), so the count is final.
        EXPECT_LE(started.load(), 21 + WINDOW + 4);
    }
}

TEST(RunAll, EveryResultInItemOrderAndNothingHandedOutPastAFailure) {
    for (const size_t threads : {size_t{1}, size_t{2}, size_t{4}, size_t{9}}) {
        SCOPED_TRACE(threads);
        std::atomic<size_t> started{0};
        const std::vector<size_t> all = zs::run_all<size_t>(
            500, threads, [&] { return SlowSquare{started}; }, [](size_t) { return true; });
        ASSERT_EQ(all.size(), 500u);
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i * i);
        EXPECT_EQ(started.load(), 500u);

        // Item 30 is not done: everything before it is. On one thread nothing after it is
        // started; with more, the items already taken when it was seen may still run.
        started = 0;
        const std::vector<size_t> cut = zs::run_all<size_t>(
            10000, threads, [&] { return SlowSquare{started}; },
            [](size_t result) { return result != size_t{30} * 30; });
        for (size_t i = 0; i <= 30; ++i) EXPECT_EQ(cut[i], i * i);
        if (threads == 1) {
            EXPECT_EQ(started.load(), 31u);
        }
    }
}

TEST(ThreadCount, TheEnvironmentDecidesElseTheCoresCapped) {
    const auto saved = ScopedEnv::saving({"ZEL_SYNC_THREADS"});
    ::unsetenv("ZEL_SYNC_THREADS");
    const size_t natural = zs::thread_count();
    EXPECT_GE(natural, 1u);
    EXPECT_LE(natural, zs::MAX_THREADS);
    const std::pair<const char*, size_t> cases[] = {
        {"1", 1},       {"3", 3},        {"12", 12},      {"1000", 64},     {"", natural},
        {"0", natural}, {"-2", natural}, {"4x", natural}, {"many", natural}};
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value);
        ::setenv("ZEL_SYNC_THREADS", value, 1);
        EXPECT_EQ(zs::thread_count(), want);
    }
}

}  // namespace

#include "sdk/cli/zel_sync_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace zs = sdk::cli::zel_sync::detail;
using testing_support::ScopedEnv;
using testing_support::TempDir;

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

// The directories at the root are walked as items of their own; put back together, each set
// is the walk of one thread, files at the root between directories included.
TEST(SharedSets, OnSeveralThreadsTheWalkOfOneAndItsFirstFailure) {
    const TempDir t;
    const fs::path b = t.path() / "b", p = t.path() / "p";
    for (const char* rel : {"a.sv", "b/x.sv", "b/c/y.sv", "b/c/d/z.sv", "ba.sv", "c/w.sv",
                            "c/c/c.sv", "e/f/g/h.sv", "z.sv", "b.sv/q.sv"}) {
        testing_support::write_file(b / rel, rel);
        testing_support::write_file(p / "sub" / rel, rel);
    }
    fs::create_directories(b / "empty");
    for (const size_t threads : {size_t{2}, size_t{4}}) {
        const zs::SharedSets sets = zs::shared_sets(b, p, threads);
        EXPECT_EQ(sets.builtin, zs::shared_rel_paths(b));
        EXPECT_EQ(sets.public_, zs::shared_rel_paths(p));
        EXPECT_EQ(sets.builtin.size(), 10u);
    }
    // A root that cannot be opened fails the walk; the builtin tree's failure comes first.
    const fs::path long_b = t.path() / std::string(300, 'b'),
                   long_p = t.path() / std::string(300, 'p');
    for (const auto& [builtin, public_, named] :
         {std::tuple{b, long_p, long_p}, {long_b, b, long_b}, {long_b, long_p, long_b}}) {
        try {
            (void)zs::shared_sets(builtin, public_, 4);
            ADD_FAILURE() << "no failure";
        } catch (const std::system_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("cannot list " + named.string(), 0), 0u)
                << e.what();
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

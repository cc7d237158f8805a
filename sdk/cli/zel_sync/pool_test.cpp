#include "sdk/cli/zel_sync/pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.hpp"
#include "tests/support/thrown.hpp"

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
            EXPECT_EQ(testing_support::what_of<std::runtime_error>(run), "stop here");
        } else {
            run();
        }
        EXPECT_EQ(taken, 21u);
        // Nothing beyond the window ahead of the last result taken was started; the threads
        // have ended (run_in_order returned), so the count is final.
        EXPECT_LE(started.load(), 21 + WINDOW + 4);
    }
}

// The one rule: what a worker could not do is done on the calling thread in its turn, a failure
// there ends the run at its item, and a shortage ends the parallel part (the calling thread
// does the rest, the item whose take() met it again too).
TEST(SideBySide, WhatFailsOnAWorkerIsRedoneInItsTurnAndAShortageEndsTheParallelPart) {
    const auto shortage = std::make_exception_ptr(
        std::system_error(EMFILE, std::generic_category(), "no descriptors left"));
    for (const size_t threads : {size_t{1}, size_t{2}, size_t{4}}) {
        SCOPED_TRACE(threads);
        std::atomic<size_t> on_workers{0};
        std::vector<std::string> log;  // the calling thread's redos and takes, in order
        const std::thread::id caller = std::this_thread::get_id();
        bool took_on_caller = true;
        zs::side_by_side<size_t>(
            300, threads, zs::Pacing(8),
            [&](const zs::Pace&, zs::Shortage& met) {
                return [&](size_t item) noexcept -> zs::Worked<size_t> {
                    if (item % 50 == 7) return {};  // a failure on the worker
                    if (item == 200) {
                        (void)met.note(shortage);
                        return {};
                    }
                    on_workers.fetch_add(1);
                    return {true, item * item};
                };
            },
            [&](size_t item) {
                log.push_back("redo " + std::to_string(item));
                return item * item;
            },
            [&](size_t item, size_t result) {
                took_on_caller = took_on_caller && std::this_thread::get_id() == caller;
                EXPECT_EQ(result, item * item);
                log.push_back("take " + std::to_string(item));
            });
        EXPECT_TRUE(took_on_caller);
        std::vector<std::string> takes;
        for (const std::string& entry : log) {
            if (entry.rfind("take ", 0) == 0) takes.push_back(entry.substr(5));
        }
        ASSERT_EQ(takes.size(), 300u);
        for (size_t i = 0; i < takes.size(); ++i) EXPECT_EQ(takes[i], std::to_string(i));
        if (threads == 1) {
            EXPECT_EQ(on_workers.load(), 0u);  // one thread: everything in its turn
            continue;
        }
        // Redone in its turn: right before it is taken.
        for (const size_t item : {size_t{7}, size_t{57}, size_t{107}, size_t{157}}) {
            const auto at = std::find(log.begin(), log.end(), "redo " + std::to_string(item));
            ASSERT_NE(at, log.end()) << item;
            EXPECT_EQ(*(at + 1), "take " + std::to_string(item));
        }
        // After the shortage at 200 the workers did nothing the caller took.
        for (size_t item = 200; item < 300; ++item) {
            EXPECT_NE(std::find(log.begin(), log.end(), "redo " + std::to_string(item)), log.end())
                << item;
        }
    }
    // A failure in the calling thread's turn ends the run there, the first in item order.
    for (const size_t threads : {size_t{1}, size_t{4}}) {
        size_t taken = 0;
        try {
            zs::side_by_side<size_t>(
                300, threads, zs::Pacing(8),
                [&](const zs::Pace&, zs::Shortage&) {
                    return [](size_t item) noexcept -> zs::Worked<size_t> {
                        if (item == 40 || item == 90) return {};
                        return {true, item};
                    };
                },
                [](size_t item) -> size_t {
                    throw std::runtime_error("item " + std::to_string(item) + " cannot be read");
                },
                [&](size_t, size_t) { ++taken; });
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(),
                         threads == 1 ? "item 0 cannot be read" : "item 40 cannot be read");
        }
        EXPECT_EQ(taken, threads == 1 ? 0u : 40u);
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

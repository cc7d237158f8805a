/*
 * Tests the order in which the home directory is looked for: HOME, the account entry, the
 * nonexistent root. The first two are checked in this process by changing HOME, which the fixture
 * puts back. Cases that depend on the user id start the probe program as a child under another id,
 * so this process keeps its own. Those tests need root, and they skip themselves when root, a
 * needed account or access to the probe is lacking.
 */
#include "sdk/engine/home_fallback.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/accounts.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scoped_env.hpp"

namespace {

using namespace sdk::engine::home_fallback;
namespace fs = std::filesystem;

// Restores HOME as it was when the test began.
class HomeFallback : public ::testing::Test {
  private:
    // As a member it is destroyed after each test, so HOME is put back even when an assertion ends
    // the body early.
    testing_support::ScopedEnv home_ = testing_support::ScopedEnv::saving({"HOME"});
};

// A user id above the usual account ranges that the account database does not know.
std::optional<uid_t> unassigned_uid() {
    // Tries the 100 ids from 54321 to 54420; std::nullopt means that each of them has an account.
    for (uid_t uid = 54321; uid < 54421; ++uid) {
        if (!support::account_home(uid)) return uid;
    }
    return std::nullopt;
}

TEST_F(HomeFallback, HomeVariableWinsWithTrailingSeparatorsRemoved) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/dev", "/home/dev"},
        {"/home/dev/", "/home/dev"},
        {"/home/dev//", "/home/dev"},
        {"", "/"},
        {"/", "/"},
        {"///", "/"},
        {"relative/dir/", "relative/dir"},
        {"/home/d\xc3\xa9v", "/home/d\xc3\xa9v"},
    };
    for (const auto& [home, expected] : cases) {
        SCOPED_TRACE(home);
        ::setenv("HOME", home, 1);
        // Compares the native text, because path equality would not notice doubled separators.
        EXPECT_EQ(home_fallback().native(), expected);
    }
}

TEST_F(HomeFallback, WithoutHomeTheAccountEntryIsUsed) {
    ::unsetenv("HOME");
    const auto account = support::account_home(::getuid());
    if (!account) GTEST_SKIP() << "the current user id has no account entry on this machine";
    // The expected value is trimmed too, since an account entry may itself end in a slash.
    EXPECT_EQ(home_fallback().native(), detail::without_trailing_separators(*account));
}

TEST_F(HomeFallback, EveryCallAsksAgain) {
    ::setenv("HOME", "/first", 1);
    EXPECT_EQ(home_fallback(), fs::path("/first"));
    ::setenv("HOME", "/second/", 1);
    EXPECT_EQ(home_fallback(), fs::path("/second"));
}

// The no-account case for real: a child process under a user id that has no entry.
TEST(HomeFallbackChild, UnassignedUserIdGetsTheNonexistentRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child under an unassigned user id";
    const auto uid = unassigned_uid();
    ASSERT_TRUE(uid) << "no unassigned user id found in 54321..54420";

    testing_support::RunOptions options;
    options.uid = *uid;
    options.gid = *uid;
    // The child must see no HOME, or the account lookup would never be reached.
    options.env["HOME"] = std::nullopt;
    for (int call = 0; call < 2; ++call) {
        const auto run = testing_support::run_program(HOME_FALLBACK_PROBE, {}, options);
        // By shell convention 126 and 127 mean that a program cannot be executed or found, for
        // instance when the build directory is closed to the other user id.
        if (run.status == 126 || run.status == 127) {
            GTEST_SKIP() << "the probe program cannot be run by user id " << *uid;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string(NONEXISTENT_HOME) + "\n");
    }
    // Asking for the fallback must not create it.
    EXPECT_FALSE(fs::exists(fs::path(NONEXISTENT_HOME) / ".cache" / "corvane"));
    EXPECT_FALSE(fs::exists(NONEXISTENT_HOME));

    // HOME wins even for a user id without an account.
    options.env["HOME"] = "/home/dev/";
    const auto with_home = testing_support::run_program(HOME_FALLBACK_PROBE, {}, options);
    EXPECT_EQ(with_home.out, "/home/dev\n") << with_home.err;
}

TEST(HomeFallbackChild, AnotherAccountGetsItsOwnHome) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child under another user id";
    // By custom the unprivileged account on Linux. Its home need not exist, as only the text is
    // compared.
    constexpr uid_t nobody = 65534;
    const auto account = support::account_home(nobody);
    if (!account) GTEST_SKIP() << "user id 65534 has no account entry on this machine";

    testing_support::RunOptions options;
    options.uid = nobody;
    options.gid = nobody;
    options.env["HOME"] = std::nullopt;
    const auto run = testing_support::run_program(HOME_FALLBACK_PROBE, {}, options);
    if (run.status == 126 || run.status == 127) GTEST_SKIP() << "the probe cannot be run as 65534";
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, detail::without_trailing_separators(*account) + "\n");
}

}  // namespace

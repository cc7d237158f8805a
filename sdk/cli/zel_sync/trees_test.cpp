/*
 * Checks the listing of shared files and the lookup of the builtin and public roots against real
 * files in temporary directories. The listing tests build a tree and compare the relative paths
 * that come back, order included. The root tests share a fixture that lays out a checkout with its
 * sibling, then steer the lookup through scoped environment variables. Where the working directory
 * matters, a test changes it for the whole process and puts it back before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/shared_files.hpp"
#include "support/failures.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown.hpp"

namespace fs = std::filesystem;
namespace zs = sdk::cli::zel_sync;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

std::vector<std::string> listed(const fs::path& root) { return zs::detail::shared_rel_paths(root); }

// The three tables, seen through the walk: each case is a file in one tree.
TEST(SharedRelFiles, LeavesOutWhatTheTablesExclude) {
    // The pairs fix where a rule applies: `LICENSE` and `sim/` are left out at the root only, so
    // `docs/LICENSE` and `hdl/sim/tb.vhd` stay, while `work` is left out at any depth. Matching is
    // by whole name and by case: `worker/x.sv`, `core.O` and `Sim/x` stay.
    const struct {
        const char* rel;
        bool ignored;
    } cases[] = {
        {"sim/tb/top.sv", true},
        {"LICENSE", true},
        {".gitignore", true},
        {"README.md", true},
        {"project.yml", true},
        {"FDD.md", true},
        {".corvane_cache/x", true},
        {"docs/LICENSE", false},
        {"hdl/sim/tb.vhd", false},
        {"hdl/.gitignore", false},
        {"work", true},
        {"a/b/work", true},
        {"a/work/b.sv", true},
        {"x/.git/config", true},
        {"__pycache__/m.pyc", true},
        {"t/.pytest_cache/v", true},
        {"build/core.o", true},
        {"waves.fst", true},
        {"lib/x.pyc", true},
        {"work-obj93.cf", true},
        {".o", true},
        {"core.O", false},
        {"libcore.so", false},
        {"worker/x.sv", false},
        {"Sim/x", false},
        {"ip.yml", false},
        {"hdl/zel_top.sv", false},
    };
    TempDir t;
    std::vector<std::string> kept;
    for (const auto& c : cases) {
        t.write(fs::path("tree") / c.rel, c.rel);
        if (!c.ignored) kept.emplace_back(c.rel);
    }
    std::sort(kept.begin(), kept.end());  // the kept names sort the same in path order
    EXPECT_EQ(listed(t / "tree"), kept);
}

TEST(SharedRelFiles, KeepsTheSharedSetInPathOrder) {
    TempDir t;
    const fs::path r = t / "tree";
    for (const char* rel : {"ip.yml", ".hidden", "hdl/.keep", "hdl/top.sv", "a/x", "a-b/x",
                            "doc/guide.md", "sim/tb.sv", "LICENSE", "hdl/work/obj", "hdl/core.o",
                            "deep/er/still/file.vhd", "docs/LICENSE", "hdl/sim/tb.vhd"}) {
        t.write(fs::path("tree") / rel, rel);
    }
    fs::create_directories(r / "empty/dir");
    // Of the links made here only this one leads to a regular file, so it alone is listed, under
    // its own name. `hdl/self` points back at its own directory, so a walk that followed directory
    // links would go round in it.
    fs::create_symlink("hdl/top.sv", r / "file_link.sv");
    fs::create_symlink("hdl", r / "dir_link");
    fs::create_symlink("nowhere", r / "dangling");
    fs::create_symlink("loop_b", r / "loop_a");
    fs::create_symlink("loop_a", r / "loop_b");
    fs::create_symlink(".", r / "hdl/self");
    // The bytes 0xff and 0xfe cannot occur in UTF-8; the name has to come back byte for byte.
    const std::string odd_name = std::string("bad\xff\xfe") + "name.sv";
    t.write(fs::path("tree") / odd_name, "x");

    // Path order compares component by component: `a/x` precedes `a-b/x` because "a" sorts before
    // "a-b", although as plain strings '-' (0x2d) would sort before '/' (0x2f).
    const std::vector<std::string> expected = {
        ".hidden",      "a/x",          "a-b/x",        odd_name,    "deep/er/still/file.vhd",
        "doc/guide.md", "docs/LICENSE", "file_link.sv", "hdl/.keep", "hdl/sim/tb.vhd",
        "hdl/top.sv",   "ip.yml"};
    EXPECT_EQ(listed(r), expected);
}

TEST(SharedRelFiles, MissingRootHasNoFiles) {
    TempDir t;
    // A root that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(listed(t / "absent").empty());
}

// As root every directory can be listed, so the walk runs in a child with an unprivileged id.
TEST(SharedRelFiles, SkipsDirectoriesItMayNotList) {
    TempDir t;
    t.write("tree/ip.yml", "x");
    t.write("tree/open/a.sv", "x");
    t.write("tree/locked/secret.sv", "x");
    ::chmod(t.path().c_str(), 0755);
    ::chmod((t / "tree/locked").c_str(), 0700);
    const bool root = ::geteuid() == 0;
    if (!root) {
        ::chmod((t / "tree/locked").c_str(), 0000);
        EXPECT_EQ(listed(t / "tree"), (std::vector<std::string>{"ip.yml", "open/a.sv"}));
        return;
    }
    int pipe_fd[2];
    ASSERT_EQ(::pipe(pipe_fd), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipe_fd[0]);
        // The group is changed first, because once the user id is dropped the process may no
        // longer change its group. The child leaves through `_exit` on every path, so no
        // destructor runs in it and the parent's temporary directory is not removed early.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        try {
            std::string joined;
            for (const auto& rel : zs::detail::shared_rel_paths(t / "tree")) joined += rel + ";";
            if (::write(pipe_fd[1], joined.data(), joined.size()) < 0) ::_exit(4);
        } catch (...) {
            ::_exit(5);
        }
        ::_exit(0);
    }
    ::close(pipe_fd[1]);
    std::string got;
    char buf[256];
    // The read ends only when no write end is open, which is why the parent closed its own copy
    // before. Draining the pipe before `waitpid` also means the child cannot block on a full pipe.
    for (ssize_t n; (n = ::read(pipe_fd[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    ::close(pipe_fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // The exit status tells what failed in the child: 3 the change of ids, 4 the write, 5 an
    // exception from the walk.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, "ip.yml;open/a.sv;");
}

class Roots : public ::testing::Test {
  protected:
    // <tmp>/w/sdk (an SDK checkout with a builtin tree) and <tmp>/w/cvr-zel beside it.
    void SetUp() override {
        t_.write("w/sdk/sdk/cli/README", "x");
        t_.write("w/sdk/ip/corvane/zel/ip.yml", "name: zel\n");
        t_.write("w/cvr-zel/ip.yml", "name: zel\n");
        // This tree lies outside `w`, so it is no sibling of the checkout, and the tests reach it
        // through the override.
        t_.write("elsewhere/zel/ip.yml", "name: zel\n");
    }
    fs::path sdk() const { return t_ / "w/sdk"; }
    // GoogleTest builds a new fixture for each test, so a test may delete or replace these files
    // freely.
    TempDir t_;
};

TEST_F(Roots, BuiltinNeedsARegularIpYml) {
    ScopedEnv env({{"CVR_SDK_ROOT", sdk().string()}});
    EXPECT_EQ(zs::builtin_root(), sdk() / "ip/corvane/zel");
    fs::remove(sdk() / "ip/corvane/zel/ip.yml");
    EXPECT_EQ(zs::builtin_root(), std::nullopt);
    // A directory named `ip.yml` exists but does not count, whereas the link to a regular file
    // made further down does.
    fs::create_directory(sdk() / "ip/corvane/zel/ip.yml");
    EXPECT_EQ(zs::builtin_root(), std::nullopt);
    fs::remove(sdk() / "ip/corvane/zel/ip.yml");
    t_.write("real.yml", "x");
    fs::create_symlink(t_ / "real.yml", sdk() / "ip/corvane/zel/ip.yml");
    EXPECT_EQ(zs::builtin_root(), sdk() / "ip/corvane/zel");
}

TEST_F(Roots, PublicFromOverrideOrSibling) {
    t_.write("home/cvr-zel/ip.yml", "x");
    // An override that is set but holds no `ip.yml` gives nothing, even though the sibling
    // `w/cvr-zel` is there to fall back on; only an unset or empty one leads to the sibling.
    const struct {
        const char* name;
        std::optional<std::string> override_value;
        std::optional<fs::path> expected;
    } cases[] = {
        {"unset: sibling", std::nullopt, t_ / "w/cvr-zel"},
        {"empty: sibling", "", t_ / "w/cvr-zel"},
        {"override wins", (t_ / "elsewhere/zel").string(), t_ / "elsewhere/zel"},
        {"override without ip.yml: absent", (t_ / "w").string(), std::nullopt},
        {"tilde", "~/cvr-zel", t_ / "home/cvr-zel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv env({{"CVR_SDK_ROOT", sdk().string()},
                       {"CVR_ZEL_PUBLIC_ROOT", c.override_value},
                       {"HOME", (t_ / "home").string()}});
        EXPECT_EQ(zs::public_root(), c.expected);
    }
}

TEST_F(Roots, RelativeOverrideStaysRelative) {
    const fs::path old = fs::current_path();
    fs::current_path(t_.path());
    {
        ScopedEnv env({{"CVR_ZEL_PUBLIC_ROOT", "elsewhere/zel"}});
        EXPECT_EQ(zs::public_root(), fs::path("elsewhere/zel"));
    }
    fs::current_path(old);
}

TEST_F(Roots, SiblingIsTheParentsChildNotADotDot) {
    ScopedEnv env(
        {{"CVR_SDK_ROOT", (sdk() / "x/..").string()}, {"CVR_ZEL_PUBLIC_ROOT", std::nullopt}});
    // Paths compare by their components, so a result still spelled with `..` would fail here even
    // if it led to the same directory.
    EXPECT_EQ(zs::public_root(), t_ / "w/cvr-zel");
}

TEST_F(Roots, TildeOfUnknownUserFails) {
    ScopedEnv env({{"CVR_ZEL_PUBLIC_ROOT", "~no-such-user-zel-sync/cvr-zel"}});
    // An unknown user is an error, not an absent root, and the message quotes only the part up to
    // the slash.
    EXPECT_EQ(testing_support::what_of<support::ValueError>([] { (void)zs::public_root(); }),
              "cannot expand '~no-such-user-zel-sync' in $CVR_ZEL_PUBLIC_ROOT: no home directory "
              "for user 'no-such-user-zel-sync'");
}

TEST_F(Roots, OutsideAnSdkCheckoutBothAreAbsent) {
    const fs::path old = fs::current_path();
    // `zel/ip.yml` lies right below this directory, yet neither lookup may pick it up.
    fs::current_path(t_ / "elsewhere");
    {
        ScopedEnv env({{"CVR_SDK_ROOT", std::nullopt}, {"CVR_ZEL_PUBLIC_ROOT", std::nullopt}});
        EXPECT_EQ(zs::builtin_root(), std::nullopt);
        EXPECT_EQ(zs::public_root(), std::nullopt);
    }
    fs::current_path(old);
}

}  // namespace

// What makes the gate refuse its work, on one thread and on several: trees that a bind mount
// puts inside each other, a builtin directory it may not list, and things in the way of a copy
// that the gate does not own. A refusal comes before the first write, and a dry run refuses
// alike; what the gate does own in the way goes, however deep.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/syscall.hpp"
#include "tests/zel_sync_sync/gate_trees.hpp"

namespace fs = std::filesystem;
using gate_tests::OK_PREFIX;
using gate_tests::snapshot;
using testing::HasSubstr;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

namespace {

constexpr unsigned NOBODY = 65534;

class Refusals : public gate_tests::Trees, public testing::WithParamInterface<const char*> {
  protected:
    Refusals() { threads = GetParam(); }

    // A refusal: status 1, one line on standard error naming `names`, nothing on standard
    // output, the same for a dry run, and neither tree changed.
    void expect_refusal(const fs::path& public_root, const std::string& names) const {
        const auto builtin_before = snapshot(path() / "w/sdk");
        const auto public_before = snapshot(public_root);
        std::string first_err;
        for (const char* cmd : {"sync --dry-run", "sync"}) {
            SCOPED_TRACE(cmd);
            const RunResult r = run(cmd, public_root);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_THAT(r.err, HasSubstr(names));
            if (first_err.empty()) first_err = r.err;
            EXPECT_EQ(r.err, first_err);
        }
        EXPECT_EQ(snapshot(path() / "w/sdk"), builtin_before);
        EXPECT_EQ(snapshot(public_root), public_before);
    }
};

// A bind mount, which no path text can see through, over `target` for as long as it lives.
class BindMount {
  public:
    BindMount(const fs::path& source, const fs::path& target) : target_(target) {
        fs::create_directories(target);
        mounted_ = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    [[nodiscard]] bool mounted() const { return mounted_; }

  private:
    fs::path target_;
    bool mounted_ = false;
};

// Bind mounts, which no path text can see through. The builtin walk knows every directory of
// the builtin tree, the excluded and ignored ones too, though it lists none of their files: a
// public root or directory that is one of them is refused like any other overlap.
TEST_P(Refusals, TreesThatABindMountPutsInsideEachOther) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to bind-mount a directory";
    write_file(builtin() / "hdl/ip.yml", "name: zel\nversion: 1\n");  // makes hdl/ a tree
    write_file(path() / "w/sdk/ip/corvane/ip.yml", "name: outer\n");  // and ip/corvane/ too
    write_file(builtin() / "sim/tb.sv", "a test bench, outside the shared set");
    write_file(builtin() / "sim/pc/ip.yml", "name: zel\nversion: 1\n");  // makes sim/pc a tree
    write_file(builtin() / ".git/objects/ab", "an object");
    write_file(pub() / "ip.yml", "name: zel\nversion: 1\n");
    const fs::path aside = path() / "pubroot";
    const struct {
        const char* name;
        fs::path source, mount_point, public_root;
        const char* how;
    } cases[] = {
        {"the builtin tree itself", builtin(), aside, aside, "are the same directory"},
        {"the directory that holds the builtin tree", builtin().parent_path(), aside, aside,
         "the builtin tree lies inside the public tree"},
        {"a builtin subdirectory", builtin() / "hdl", aside, aside,
         "the public tree lies inside the builtin tree"},
        // A sync would delete hdl/top.sv through public lib/top.sv, an extra file there.
        {"a builtin subdirectory mounted inside the public tree", builtin() / "hdl", pub() / "lib",
         pub(), "a directory lies in both trees"},
        // A sync would delete sim/tb.sv and .git/objects/ab through s/ and g/.
        {"an excluded builtin directory bound inside the public tree", builtin() / "sim",
         pub() / "s", pub(), "a directory lies in both trees"},
        {"an ignored builtin directory bound inside the public tree", builtin() / ".git",
         pub() / "g", pub(), "a directory lies in both trees"},
        {"a public root bound from below an excluded builtin directory", builtin() / "sim/pc",
         aside, aside, "the public tree lies inside the builtin tree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BindMount bind(c.source, c.mount_point);
        if (!bind.mounted()) GTEST_SKIP() << "this system refuses bind mounts here";
        const RunResult r = run("check", c.public_root);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, HasSubstr("refusing to work on trees that contain each other"));
        EXPECT_THAT(r.err, HasSubstr(c.how));
        expect_refusal(c.public_root, c.how);
        EXPECT_EQ(read_file(builtin() / "sim/tb.sv"), "a test bench, outside the shared set");
        EXPECT_EQ(read_file(builtin() / ".git/objects/ab"), "an object");
    }
}

// An overlay public root that writes into a builtin directory is refused by its layers.
TEST_P(Refusals, AnOverlayPublicRootWithALayerInTheBuiltinTree) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount an overlay";
    write_file(builtin() / "hdl/core.sv", "builtin core");
    const fs::path lower = path() / "lower", work = path() / "work", merged = path() / "merged";
    write_file(lower / "ip.yml", "name: zel\nversion: 1\n");
    write_file(lower / "hdl/top.sv", "module top; endmodule\n");
    fs::create_directories(work);
    fs::create_directories(merged);
    // The upper layer is the builtin hdl/: every write to the public tree lands there.
    const std::string options = "lowerdir=" + lower.string() +
                                ",upperdir=" + (builtin() / "hdl").string() +
                                ",workdir=" + work.string();
    if (::mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) != 0)
        GTEST_SKIP() << "this system refuses an overlay here";
    const RunResult r = run("check", merged);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("the public tree is an overlay with a layer in the builtin tree"));
    expect_refusal(merged, "the public tree is an overlay with a layer in the builtin tree");
    ::umount2(merged.c_str(), MNT_DETACH);
    EXPECT_EQ(read_file(builtin() / "hdl/core.sv"), "builtin core");
}

// A sync writes on the public root's mount alone; a check reads across.
TEST_P(Refusals, AMountPointInsideThePublicTree) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a directory";
    copy_builtin_to_public();
    write_file(path() / "elsewhere/extra.sv", "not the public tree's");
    const BindMount bind(path() / "elsewhere", pub() / "hdl/m");
    if (!bind.mounted()) GTEST_SKIP() << "this system refuses bind mounts here";
    expect_refusal(pub(), "refusing to sync into " + (pub() / "hdl/m").string() +
                              ": another file system is mounted there, and a sync never "
                              "crosses a mount point");
    const RunResult r = run("check");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("  [missing-in-builtin] hdl/m/extra.sv\n"));
    EXPECT_EQ(read_file(path() / "elsewhere/extra.sv"), "not the public tree's");
}

TEST_P(Refusals, ABuiltinDirectoryThatCannotBeListed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the gate as an ordinary user";
    copy_builtin_to_public();
    write_file(builtin() / "hdl/regs.sv", "regs");
    write_file(pub() / "hdl/regs.sv", "regs");
    for (auto it = fs::recursive_directory_iterator(path());
         it != fs::recursive_directory_iterator(); ++it) {
        testing_support::sys(::lchown(it->path().c_str(), NOBODY, NOBODY), "lchown");
    }
    ::chmod(path().c_str(), 0755);
    ::chmod(builtin().c_str(), 0755);
    ::chmod((builtin() / "hdl").c_str(), 0);
    user = NOBODY;
    expect_refusal(pub(), "cannot list " + (builtin() / "hdl").string() + ": Permission denied");
    // A check keeps the listing rule: the directory contributes nothing.
    const RunResult r = run("check");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("  [missing-in-builtin] hdl/regs.sv\n"));
    ::chmod((builtin() / "hdl").c_str(), 0755);
    // A link whose target may not be examined is named itself, not its listable directory.
    write_file(path() / "closed/x.sv", "x");
    ::chmod((path() / "closed").c_str(), 0);
    fs::create_symlink(path() / "closed/x.sv", builtin() / "hdl/x.sv");
    expect_refusal(pub(), "cannot follow the symbolic link " + (builtin() / "hdl/x.sv").string() +
                              ": Permission denied");
    ::chmod((path() / "closed").c_str(), 0755);
}

TEST_P(Refusals, WhatTheGateDoesNotOwnInTheWay) {
    copy_builtin_to_public();
    ASSERT_EQ(::mkfifo((pub() / "pipe").c_str(), 0644), 0);
    const struct {
        const char* name;
        std::vector<std::string> builtin_files, public_files;
        std::string names;
    } cases[] = {
        {"a build dropping where a directory is needed", {"lib.o/f"}, {"lib.o"}, "/lib.o"},
        {"a directory holding a file the gate ignores where a file is needed",
         {"d"},
         {"d/notes.txt", "d/sub/x.o"},
         "/d/sub/x.o, which is not a file of the shared set"},
        {"a FIFO where a directory is needed", {"pipe/f"}, {}, "/pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& f : c.builtin_files) write_file(builtin() / f, "new " + f);
        for (const auto& f : c.public_files) write_file(pub() / f, "old " + f);
        write_file(builtin() / "0first.sv", "a copy that comes before in the log");
        expect_refusal(pub(), c.names);
        for (const auto& f : c.builtin_files)
            fs::remove_all(builtin() / fs::path(f).begin()->string());
        for (const auto& f : c.public_files) fs::remove_all(pub() / fs::path(f).begin()->string());
    }
}

// Made one level at a time through descriptors: the path is far longer than PATH_MAX.
void make_empty_chain(const fs::path& top, int depth) {
    fs::create_directories(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(fd = next, 0);
    }
    ::close(fd);
}

TEST_P(Refusals, ADeepDirectoryInTheWayGoesInTimeLinearInItsDepth) {
    copy_builtin_to_public();
    make_empty_chain(pub() / "deep", 20000);
    write_file(builtin() / "deep", "a file where the public tree has 20,000 empty directories");
    // Removing it level by level from the root took minutes; the run's timeout is 60 s.
    RunResult r = run("sync", pub(), "ulimit -n 64;");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("  copy deep\n"));
    r = run("check");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind(OK_PREFIX, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Threads, Refusals, testing::Values("1", "4"));

}  // namespace

// check and sync on hostile trees: overlapping roots, very deep trees, a file where a directory
// is needed, a FIFO swapped in mid-run, two syncs at once, unwritable output, sparse files.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/zel_sync_sync/gate_trees.hpp"

namespace fs = std::filesystem;
using gate_tests::OK_PREFIX;
using gate_tests::snapshot;
using gate_tests::Trees;
using testing::HasSubstr;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Each pair of roots goes through all three commands, and a refusal has to come before any output
// or change. The inner directory and ip/ each get their own ip.yml, so the refusal is about the
// overlap and not about a missing descriptor.
TEST_F(Trees, OverlappingRootsAreRefusedAndNothingChanges) {
    write_file(builtin() / "inner/ip.yml", "name: zel\nversion: 2\n");
    write_file(builtin() / "inner/x.sv", "x");
    write_file(path() / "w/sdk/ip/ip.yml", "name: outer\n");  // makes ip/ a tree
    // The link's own path shares no prefix with the builtin tree, so comparing the two paths as
    // text would not find this overlap.
    fs::create_symlink(builtin(), path() / "w/alias");
    const struct {
        const char* name;
        fs::path public_root;
    } cases[] = {
        {"same directory", builtin()},
        {"public inside builtin", builtin() / "inner"},
        {"builtin inside public", path() / "w/sdk/ip"},
        {"a link to the builtin tree", path() / "w/alias"},
    };
    // One snapshot of w/sdk is enough for all the cases, because the builtin tree, its inner
    // directory and ip/ all lie below it.
    const auto before = snapshot(path() / "w/sdk");
    for (const auto& c : cases) {
        for (const char* cmd : {"check", "sync", "sync --dry-run"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + cmd);
            const RunResult r = run(cmd, c.public_root);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_THAT(r.err, HasSubstr("refusing to work on trees that contain each other"));
            EXPECT_THAT(r.err, HasSubstr(builtin().string()));
            // The message carries the public root as it was passed in, so the link case shows the
            // link's path and not just its target.
            EXPECT_THAT(r.err, HasSubstr(c.public_root.string()));
        }
    }
    EXPECT_EQ(snapshot(path() / "w/sdk"), before);
}

// A chain of `depth` directories named "d" below `root`, with `content` in d/.../d/f.sv.
// Built one level at a time through descriptors: the path is far longer than PATH_MAX.
void make_chain(const fs::path& root, int depth, const std::string& content) {
    // The function returns void because the ASSERT macros leave it with a plain return. Levels
    // that already exist are accepted through EEXIST.
    fs::create_directories(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth; ++i) {
        ASSERT_TRUE(::mkdirat(fd, "d", 0755) == 0 || errno == EEXIST);
        // The child is opened relative to its parent before the parent is closed, so at most two
        // descriptors are open at once, whatever the depth.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(fd = next, 0);
    }
    const int file = ::openat(fd, "f.sv", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::write(file, content.data(), content.size()), ssize_t(content.size()));
    ::close(file);
    ::close(fd);
}

// Removes a chain made by make_chain with short paths only: the second level is moved up to
// the top again and again. (std::filesystem would need a descriptor per level.)
void remove_chain(const fs::path& root) {
    // Each pass takes one level off. With d/d/d, the inner d/d moves to next, the emptied top d is
    // removed and next becomes d, leaving d/d. The move has to come first, as fs::remove takes
    // only an empty directory. Removing an f.sv that is not there is no error, so the same steps
    // serve the middle levels and the bottom one. The root itself stays.
    while (fs::exists(root / "d")) {
        if (fs::exists(root / "d/d")) fs::rename(root / "d/d", root / "next");
        fs::remove(root / "d/f.sv");
        fs::remove(root / "d");
        if (fs::exists(root / "next")) fs::rename(root / "next", root / "d");
    }
}

TEST_F(Trees, TwentyThousandLevelsOnEitherSideAreCheckedAndSynced) {
    constexpr int DEPTH = 20000;
    // 256 MB of address space is far more than the walk needs and far less than a walk that
    // copies its path at every level; the sanitizers reserve more than that up front.
#ifdef TESTS_UNDER_SANITIZERS
    const std::string memory = "";
#else
    // The shell counts this limit in KiB, so it is 256 MiB. A path copy at every level would add
    // up to about 400 MB, as 20000 levels of two more characters each average 20000 characters.
    const std::string memory = "ulimit -v 262144;";
#endif
    copy_builtin_to_public();
    make_chain(builtin() / "deep", DEPTH, "bottom");
    // The relative path has 4 + 2 * 20000 + 5 = 40009 characters, about ten times the usual Linux
    // PATH_MAX of 4096.
    const std::string rel = [] {
        std::string r = "deep";
        for (int i = 0; i < DEPTH; ++i) r += "/d";
        return r + "/f.sv";
    }();
    {
        // With 64 descriptors for 20000 levels, a walk that keeps one open per level would fail
        // early.
        const std::string limits = memory + " ulimit -n 64;";
        RunResult r = run("check", pub(), limits);
        EXPECT_EQ(r.status, 1) << r.err;
        // The newline after the path shows that the whole name was printed and not cut short.
        EXPECT_THAT(r.out, HasSubstr("[missing-in-public] " + rel + "\n"));
        r = run("sync", pub(), limits);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("  copy " + rel + "\n"));
        r = run("check", pub(), limits);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(OK_PREFIX, 0), 0u) << r.out;
        // The deep file now on the public side only: the public walk goes as deep.
        remove_chain(builtin() / "deep");
        r = run("sync", pub(), limits);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("  delete (extra in public) " + rel + "\n"));
        // This works whether or not the sync left the emptied directories behind, since
        // remove_chain stops at once when there is no d.
        remove_chain(pub() / "deep");
    }
}

TEST_F(Trees, AFileOrDirectoryInTheWayIsRemovedAndOneSyncConverges) {
    const struct {
        const char* name;
        std::vector<std::string> builtin_files, public_files, expected_log;
    } cases[] = {
        {"a public file where a directory is needed",
         {"hdl/gen/a.sv", "hdl/gen/b.sv"},
         {"hdl/gen"},
         {"  delete (extra in public) hdl/gen", "  copy hdl/gen/a.sv", "  copy hdl/gen/b.sv"}},
        {"a public directory of extra files where a file is needed",
         {"hdl/gen"},
         {"hdl/gen/a.sv", "hdl/gen/sub/deeper/b.sv"},
         {"  delete (extra in public) hdl/gen/a.sv",
          "  delete (extra in public) hdl/gen/sub/deeper/b.sv", "  copy hdl/gen"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The public tree is rebuilt for each case, before the case's own files are added, so the
        // two sides differ only in those files.
        fs::remove_all(pub());
        copy_builtin_to_public();
        for (const auto& f : c.builtin_files) write_file(builtin() / f, "new " + f);
        for (const auto& f : c.public_files) write_file(pub() / f, "old " + f);

        // Only the second case has more than one public file. Its empty directories appear in no
        // expected log line, yet they must go too before hdl/gen can become a file.
        if (c.public_files.size() > 1) fs::create_directories(pub() / "hdl/gen/empty/too");

        // The dry run goes first, as the real sync leaves it nothing to report.
        const RunResult dry = run("sync --dry-run");
        RunResult r = run("sync");
        EXPECT_EQ(r.status, 0) << r.err;
        std::string log;
        for (const auto& line : c.expected_log) log += line + "\n";
        EXPECT_THAT(r.out, HasSubstr(log));
        // The real sync prints one line beyond the logged actions, so the first case expects 3 + 1
        // = 4. The dry run below has no such line.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), c.expected_log.size() + 1);
        std::string dry_log;
        // Dropping the two-space indent lets the tag go in front: "  copy hdl/gen" becomes "
        // [dry-run] copy hdl/gen".
        for (const auto& line : c.expected_log) dry_log += "  [dry-run] " + line.substr(2) + "\n";
        EXPECT_EQ(dry.out, dry_log);
        r = run("check");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const auto& f : c.builtin_files) EXPECT_EQ(read_file(pub() / f), "new " + f);
        // The next case needs hdl/gen as a plain file, which could not be written over this case's
        // directory.
        fs::remove_all(builtin() / "hdl/gen");
    }
}

// Opening a FIFO for reading normally blocks until a writer comes, and here none ever does.
TEST_F(Trees, AFifoSwappedInMidRunNeverHangs) {
    copy_builtin_to_public();
    for (int i = 0; i < 50; ++i) write_file(builtin() / ("hdl/f" + std::to_string(i)), "x");
    fs::copy(builtin() / "hdl", pub() / "hdl", fs::copy_options::overwrite_existing);
    ASSERT_EQ(::mkfifo((path() / "fifo").c_str(), 0644), 0);
    write_file(path() / "plain", "x");
    std::atomic<bool> stop = false;
    // Swaps a FIFO and a regular file in turn into the place of shared files, on both sides.
    std::thread swapper([&] {
        // Turns 0 and 1 put the FIFO into the public and the builtin tree, turns 2 and 3 the plain
        // file. Fifty turns later the same name gets the other kind: public f0 is a FIFO at turn 0
        // and a plain file at turn 50.
        for (int i = 0; !stop; ++i) {
            const fs::path side = i % 2 ? builtin() : pub();
            const fs::path target = side / ("hdl/f" + std::to_string(i % 50));
            // A hard link under a spare name, then a rename, replaces the target in one step, so
            // the swap itself never leaves the name missing.
            if (::link((path() / (i % 4 < 2 ? "fifo" : "plain")).c_str(),
                       (path() / "swap").c_str()) != 0)
                continue;
            ::rename((path() / "swap").c_str(), target.c_str());
        }
    });
    for (int run_no = 0; run_no < 30; ++run_no) {
        const RunResult r = run(run_no % 2 ? "check" : "sync");
        // 124 is the status timeout gives when its 60 seconds run out.
        ASSERT_NE(r.status, 124) << "timed out: " << r.out;
        // Success and an ordinary failure both count, since what a run meets depends on the timing
        // of the swaps.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
    }
    stop = true;
    swapper.join();
}

TEST_F(Trees, TwoSyncsAtOnceBothEndAndLeaveNoTemporaryFile) {
    copy_builtin_to_public();
    for (int i = 0; i < 3000; ++i)
        write_file(builtin() / ("lib" + std::to_string(i % 10) + "/f" + std::to_string(i)), "x");
    // Each thread writes only its own result, and both are read after the joins.
    RunResult a, b;
    std::thread first([&] { a = run("sync"); });
    std::thread second([&] { b = run("sync"); });
    first.join();
    second.join();
    for (const RunResult* r : {&a, &b}) {
        if (r->status == 0) continue;
        EXPECT_EQ(r->status, 1);
        EXPECT_THAT(r->err, HasSubstr("another sync is writing")) << r->err;
        EXPECT_EQ(std::count(r->err.begin(), r->err.end(), '\n'), 1) << r->err;
    }
    // Both may succeed if one finishes before the other starts, but they must not both be turned
    // away.
    EXPECT_TRUE(a.status == 0 || b.status == 0);
    for (const auto& [rel, content] : snapshot(pub()))
        EXPECT_THAT(rel, testing::Not(HasSubstr(".zel_sync-")));
    const RunResult r = run("check");
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(Trees, UnwritableStandardOutputIsAFailure) {
    copy_builtin_to_public();
    for (const char* cmd : {"check", "sync", "--help"}) {
        SCOPED_TRACE(cmd);
        // Writes to /dev/full fail with ENOSPC. The redirection can ride along in the arguments
        // because run hands them to the shell, and standard error is still captured.
        const RunResult r = run(std::string(cmd) + " >/dev/full", pub());
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("cannot write output"));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(Trees, ASparseFileStaysSparse) {
    copy_builtin_to_public();
    constexpr off_t SIZE = off_t{64} << 20;
    const fs::path file = builtin() / "data/sparse.bin";
    write_file(file, "head");
    {
        const int fd = ::open(file.c_str(), O_WRONLY);
        // Writing the last four bytes at SIZE - 4 makes the file exactly 64 MiB long, with a hole
        // between head and tail.
        ASSERT_EQ(::pwrite(fd, "tail", 4, SIZE - 4), 4);
        ::close(fd);
    }
    const RunResult r = run("sync");
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((pub() / "data/sparse.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, SIZE);
    // st_blocks counts units of 512 bytes on Linux. The copy may take less than 1 MiB on disk,
    // where one with the hole written out would take about 64.
    EXPECT_LT(st.st_blocks * 512, off_t{1} << 20);
    EXPECT_EQ(run("check").status, 0);
}

}  // namespace

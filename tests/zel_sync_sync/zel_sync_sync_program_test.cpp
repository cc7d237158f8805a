// `zel_sync sync` as a user runs it: an SDK checkout with the public checkout beside it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/support/syscall.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/zel_sync_sync/gate_trees.hpp"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

namespace {

// Runs the sync program against small throwaway trees and compares its exit status, both output
// streams and the public tree afterwards. Workspace builds the two trees and supplies the run
// options. The fixture tests cover the normal cycle, a skipped run and a refused link, while the
// SyncFailures tests arrange a condition that stops the sync and need root for it. Where a failure
// can be foreseen, the dry run goes first, then the real run, and the two must report the same
// line with the tree unchanged. Mounts and inode attributes are undone before the temporary
// directory goes away.
const std::string NOTHING = "ZEL sync: nothing to do — trees already identical.\n";
// Printed after the action lines of a real sync that changed something. A dry run with pending
// actions ends without it, and a run with no drift prints NOTHING instead.
const std::string COMPLETE =
    "ZEL sync: builtin → public propagation complete. Review the cvr-zel diff and commit there "
    "(no auto-commit).\n";

// An SDK checkout at <tmp>/w/sdk with drift towards the public checkout <tmp>/w/cvr-zel: the
// sync copies hdl/new/deep/cap.sv and hdl/zel_top.sv, splices ip.yml and deletes doc/stale.md,
// in that order.
class Workspace {
  public:
    // The two ip.yml files differ in header, version and hooks, so that a splice can show which
    // lines it keeps: afterwards the public header and version '0.2.1' remain and hooks becomes
    // [a]. sim/harness.sv has no builtin counterpart either, but unlike doc/stale.md it must
    // survive the sync.
    Workspace() {
        t_.write("w/sdk/sdk/cli/README", "marker");
        builtin("ip.yml", "# builtin header\nname: zel\nversion: 0.3.0-dev\nhooks: [a]\n");
        pub("ip.yml", "# public header\nname: zel\nversion: '0.2.1'\nhooks: []\n");
        builtin("hdl/zel_top.sv", "module zel_top(input clk); endmodule\n");
        pub("hdl/zel_top.sv", "module zel_top; endmodule\n");
        builtin("hdl/new/deep/cap.sv", "module cap; endmodule\n");
        pub("doc/stale.md", "gone soon");
        pub("sim/harness.sv", "public harness, outside the shared set");
    }
    void builtin(const std::string& rel, const std::string& text) const {
        t_.write("w/sdk/ip/corvane/zel/" + rel, text);
    }
    void pub(const std::string& rel, const std::string& text) const {
        t_.write("w/cvr-zel/" + rel, text);
    }
    fs::path path() const { return t_.path(); }
    // Both roots are returned by value. A caller that needs a C string for longer than one
    // expression has to keep the path in a variable first.
    fs::path builtin_root() const { return t_ / "w/sdk/ip/corvane/zel"; }
    fs::path public_root() const { return t_ / "w/cvr-zel"; }

    // The run starts inside the SDK checkout and neither root variable is given a path, so the
    // trees have to be found from the working directory.
    RunOptions options() const {
        RunOptions o;
        o.cwd = t_ / "w/sdk/sdk";
        o.env["CVR_SDK_ROOT"] = std::nullopt;
        o.env["CVR_ZEL_PUBLIC_ROOT"] = std::nullopt;
        return o;
    }
    RunResult run(const std::vector<std::string>& args, const RunOptions& o) const {
        return testing_support::run_program(ZEL_SYNC_PROGRAM, args, o);
    }
    RunResult run(const std::vector<std::string>& args) const { return run(args, options()); }

    // Readable by everybody, and the public tree owned by the unprivileged user `uid`.
    void hand_public_tree_to(unsigned uid) const {
        // The iterator does not yield its starting directory, which is why the top directory gets
        // its own chmod after the loop. Call this before arranging a special mode or owner,
        // because it resets them all.
        for (auto it = fs::recursive_directory_iterator(t_.path());
             it != fs::recursive_directory_iterator(); ++it) {
            // chmod follows links, so without this check the mode of a link's target would be
            // changed instead.
            if (it->is_symlink()) continue;
            ::chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
        }
        ::chmod(t_.path().c_str(), 0755);
        // The builtin tree keeps its owner, so the unprivileged user can read it but has no rights
        // there beyond those given to everybody. lchown changes a link itself and not what it
        // points to.
        for (auto it = fs::recursive_directory_iterator(public_root());
             it != fs::recursive_directory_iterator(); ++it) {
            testing_support::sys(::lchown(it->path().c_str(), uid, uid), "lchown");
        }
        // The root directory is not among the entries of its own iteration and needs a separate
        // call; without it the user could not create or replace entries directly below it, such as
        // ip.yml.
        testing_support::sys(::chown(public_root().c_str(), uid, uid), "chown");
    }

  private:
    TempDir t_;
};

// The test framework constructs a new fixture object for each test, so each one starts from
// undisturbed drift and may change its trees freely.
class SyncProgram : public testing::Test, protected Workspace {};

// A failure is one diagnostic line on standard error, status 1 and no line of the action log.
void expect_failure(const RunResult& r, const std::string& names) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the rest of the text.
    EXPECT_EQ(r.err.rfind("zel_sync: operating-system failure: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr(names));
}

TEST_F(SyncProgram, WholeCycleCheckDryRunSyncCheck) {
    // Status 1 here proves that the drift exists before anything is synced; the same command must
    // give 0 after the real run.
    EXPECT_EQ(run({"check"}).status, 1);

    // Copies come first in path order (hdl/new sorts before hdl/zel_top.sv), then the splice, then
    // the deletion. The splice line carries the full path of the public file, the others a path
    // relative to the root.
    const std::vector<std::string> actions = {
        "copy hdl/new/deep/cap.sv",
        "copy hdl/zel_top.sv",
        "splice ip.yml (exempt lines preserved): " + (public_root() / "ip.yml").string(),
        "delete (extra in public) doc/stale.md",
    };
    // Both logs are built from one list, so the dry run is held to the same actions in the same
    // order and may differ only in its prefix and the missing closing line.
    std::string dry, real;
    for (const auto& a : actions) {
        dry += "  [dry-run] " + a + "\n";
        real += "  " + a + "\n";
    }
    const std::string before = read_file(public_root() / "ip.yml");
    RunResult r = run({"sync", "--dry-run"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, dry);
    // One check for each kind of action: the splice target is unchanged, the extra file is still
    // there and the new directory was not made.
    EXPECT_EQ(read_file(public_root() / "ip.yml"), before);
    EXPECT_TRUE(fs::exists(public_root() / "doc/stale.md"));
    EXPECT_FALSE(fs::exists(public_root() / "hdl/new"));

    r = run({"sync"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, real + COMPLETE);
    // The header and version are the public file's own, and only the hooks line came over from the
    // builtin side.
    EXPECT_EQ(read_file(public_root() / "ip.yml"),
              "# public header\nname: zel\nversion: '0.2.1'\nhooks: [a]\n");
    EXPECT_EQ(read_file(public_root() / "sim/harness.sv"),
              "public harness, outside the shared set");

    r = run({"check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, testing::StartsWith("ZEL drift gate: OK — "));
    // With the drift gone, both modes must print the same line, without a dry-run prefix. The
    // empty string stands for a plain sync and is not passed on as an argument.
    for (const char* mode : {"", "--dry-run"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"sync"};
        if (*mode) args.emplace_back(mode);
        r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, NOTHING);
    }
}

TEST_F(SyncProgram, AbsentPublicTreeSkipsAndWritesNothing) {
    // Removing ip.yml alone is enough for the tree to count as absent, although its directory and
    // other files remain. The skip ends with status 0, so a caller has to read the output to
    // notice it.
    fs::remove(public_root() / "ip.yml");
    const RunResult r = run({"sync"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("SKIPPED (loudly)"));
    EXPECT_FALSE(fs::exists(public_root() / "hdl/new"));
    EXPECT_TRUE(fs::exists(public_root() / "doc/stale.md"));
}

// Found while the sync is planned: the run refuses before its first write, and a dry run
// refuses with the same line.
TEST_F(SyncProgram, LinkToADirectoryOnTheWayIsRefusedBeforeAnyWrite) {
    testing_support::write_file(path() / "elsewhere/keep.txt", "not ours");
    // The two builtin files cover both ways through the link: link/keep.txt already exists behind
    // it with other content and would be replaced, while link/more.txt does not exist and would be
    // created.
    fs::create_symlink(path() / "elsewhere", public_root() / "link");
    builtin("link/keep.txt", "would overwrite");
    builtin("link/more.txt", "would create");
    const RunResult dry = run({"sync", "--dry-run"});
    const RunResult real = run({"sync"});
    expect_failure(real, "symbolic link");
    // expect_failure has checked the real run in full, so equal text and status are enough to hold
    // the dry run to the same diagnostic.
    EXPECT_EQ(dry.err, real.err);
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(read_file(path() / "elsewhere/keep.txt"), "not ours");
    EXPECT_FALSE(fs::exists(path() / "elsewhere/more.txt"));
    EXPECT_FALSE(fs::exists(public_root() / "hdl/new"));
}

// A directory that the sync must write in, make something in or delete from and may not is
// found before the first write, so such a run (and its dry run) fails having changed nothing; a
// failure that no plan sees (a builtin file it copies without comparing and cannot read) stops
// the run in its turn, the writes before it kept and named ahead of the failure.
TEST(SyncFailures, ForeseenFailuresBeforeTheFirstWriteOthersKeepingEarlierWrites) {
    // Root is needed to change owners and to switch users. The program itself must not run as root
    // here, because root passes the permission checks these cases depend on.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    constexpr unsigned NOBODY = 65534;
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and
        // receive the row's workspace as an argument.
        void (*arrange)(const Workspace&);
        // %P and %B stand for the public and builtin roots, whose paths are known only once the
        // row's workspace exists.
        const char* diagnostic_names;
        const char* written_before = "";  // a public file the run wrote before failing; "": none
    };
    const Case cases[] = {
        {"unreadable builtin file",
         [](const Workspace& w) {
             // The name sorts after hdl/zel_top.sv, so two copies are finished before this one
             // fails. It has no public counterpart, so planning has nothing to compare it with.
             // Mode 0600 leaves it readable only to its owner, which is not the user running the
             // program.
             w.builtin("hdl/zz.sv", "secret");
             ::chmod((w.builtin_root() / "hdl/zz.sv").c_str(), 0600);
         },
         "cannot read %B/hdl/zz.sv: Permission denied", "hdl/zel_top.sv"},
        {"directory that cannot be created",
         [](const Workspace& w) {
             // Mode 0755 with owner root lets the user list and search hdl but not write in it.
             // The first planned copy needs hdl/new, so the diagnostic is about creating that
             // directory.
             testing_support::sys(::chown((w.public_root() / "hdl").c_str(), 0, 0), "chown");
         },
         "cannot create %P/hdl/new: cannot write in %P/hdl: Permission denied"},
        {"file that cannot be written",
         [](const Workspace& w) {
             // With hdl/new/deep present and writable, the copy of cap.sv is possible, and the
             // first obstacle becomes the replacement of zel_top.sv in hdl itself. These
             // directories are made by root after the handover, so they have to be given to the
             // user separately.
             fs::create_directories(w.public_root() / "hdl/new/deep");
             testing_support::sys(::chown((w.public_root() / "hdl/new").c_str(), NOBODY, NOBODY),
                                  "chown");
             testing_support::sys(
                 ::chown((w.public_root() / "hdl/new/deep").c_str(), NOBODY, NOBODY), "chown");
             testing_support::sys(::chown((w.public_root() / "hdl").c_str(), 0, 0), "chown");
         },
         "cannot copy to %P/hdl/zel_top.sv: cannot write in %P/hdl: Permission denied"},
        {"file that cannot be deleted",
         [](const Workspace& w) {
             testing_support::sys(::chown((w.public_root() / "doc").c_str(), 0, 0), "chown");
         },
         "cannot delete %P/doc/stale.md: cannot write in %P/doc: Permission denied"},
        {"directory that cannot be searched",
         [](const Workspace& w) {
             w.builtin("q/f.sv", "module q; endmodule\n");
             fs::create_directories(w.public_root() / "q");
             // Owner root and mode 0700 together take away even the right to search q, so whether
             // q/f.sv exists cannot be found out. The earlier copies in hdl would succeed, yet
             // must not happen.
             testing_support::sys(::chown((w.public_root() / "q").c_str(), 0, 0), "chown");
             ::chmod((w.public_root() / "q").c_str(), 0700);
         },
         "cannot copy to %P/q/f.sv: cannot search %P/q: Permission denied"},
        {"public root that cannot be read (the lock)",
         [](const Workspace& w) { ::chmod(w.public_root().c_str(), 0300); },
         "cannot lock %P for the sync: it may not be read: Permission denied"},
        {"public root that cannot be written (the splice)",
         [](const Workspace& w) { ::chmod(w.public_root().c_str(), 0500); },
         "cannot write %P/ip.yml: cannot write in %P: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new workspace for each row keeps one row's owners, modes and writes from reaching the
        // next.
        const Workspace w;
        w.hand_public_tree_to(NOBODY);
        c.arrange(w);
        RunOptions o = w.options();
        o.uid = NOBODY;
        o.gid = NOBODY;
        std::string names = c.diagnostic_names;
        // Replaces the marker wherever it occurs, as some diagnostics hold it twice. The loop ends
        // because the inserted path does not contain the marker itself.
        for (size_t at; (at = names.find("%P")) != std::string::npos;)
            names.replace(at, 2, w.public_root().string());
        for (size_t at; (at = names.find("%B")) != std::string::npos;)
            names.replace(at, 2, w.builtin_root().string());
        // Taken after the arrangement, so that the comparison shows only what the program changed.
        const auto before = gate_tests::snapshot(w.public_root());
        // The dry run has to come first, because in the row with an unreadable file the real run
        // changes the tree that the plan is made from.
        const RunResult dry = w.run({"sync", "--dry-run"}, o);
        const RunResult real = w.run({"sync"}, o);
        if (*c.written_before) {
            EXPECT_EQ(real.status, 1);
            // The two actions are the copies of hdl/new/deep/cap.sv and hdl/zel_top.sv, which sort
            // before hdl/zz.sv.
            EXPECT_EQ(real.err.rfind("zel_sync: before the failure below, the sync carried out 2 "
                                     "actions, which the public tree keeps:\n",
                                     0),
                      0u)
                << real.err;
            EXPECT_THAT(real.err, HasSubstr(names));
            EXPECT_EQ(read_file(w.public_root() / c.written_before),
                      read_file(w.builtin_root() / c.written_before));
            EXPECT_EQ(dry.status, 0) << dry.err;  // the plan could not see it
        } else {
            expect_failure(real, names);
            EXPECT_EQ(gate_tests::snapshot(w.public_root()), before);
            expect_failure(dry, names);
            EXPECT_EQ(dry.err, real.err);
        }
        ::chmod(w.public_root().c_str(), 0755);
    }
}

}  // namespace

namespace {

// Sets (or clears) an inode flag (FS_IMMUTABLE_FL, FS_APPEND_FL) on `path`; false where the file
// system or this process cannot.
bool set_flag(const fs::path& path, int flag, bool on) {
    // Read access is enough for the flag requests and also works on a directory. O_NONBLOCK keeps
    // the open from waiting if the path is a pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that the others are kept when one bit changes. If this
    // read fails, the write below is not tried, so the initial 0 never replaces real flags.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// What the kernel refuses whatever the permissions (an immutable or append-only file or
// directory, a read-only file system) is seen by the plan: the sync and its dry run fail alike,
// with the same line, before the first write.
TEST(SyncFailures, AttributesAndReadOnlyFileSystemsAreSeenBeforeTheFirstWrite) {
    // These runs stay root, which shows that the refusal comes from the attribute or the mount and
    // not from ordinary permissions.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set inode attributes and mount";
    // An append-only directory accepts new entries but lets none be removed or replaced. That is
    // why its row names zel_top.sv, although cap.sv is copied earlier and needs a new directory in
    // hdl. On the read-only mount nothing can be created, so there the first copy already fails.
    const struct {
        const char* name;
        const char* rel;  // what gets the attribute ("" for the read-only mount of the tree)
        int flag;
        const char* diagnostic;
    } cases[] = {
        {"immutable file to replace", "hdl/zel_top.sv", FS_IMMUTABLE_FL,
         "cannot copy to %P/hdl/zel_top.sv: it is immutable: Operation not permitted"},
        {"immutable file to delete", "doc/stale.md", FS_IMMUTABLE_FL,
         "cannot delete %P/doc/stale.md: it is immutable: Operation not permitted"},
        {"append-only file to delete", "doc/stale.md", FS_APPEND_FL,
         "cannot delete %P/doc/stale.md: it is append-only: Operation not permitted"},
        {"immutable public ip.yml", "ip.yml", FS_IMMUTABLE_FL,
         "cannot write %P/ip.yml: it is immutable: Operation not permitted"},
        {"append-only directory to write in", "hdl", FS_APPEND_FL,
         "cannot copy to %P/hdl/zel_top.sv: cannot write in %P/hdl, which is append-only: "
         "Operation not permitted"},
        {"immutable directory to delete from", "doc", FS_IMMUTABLE_FL,
         "cannot delete %P/doc/stale.md: cannot write in %P/doc, which is immutable: "
         "Operation not permitted"},
        {"read-only file system", "", 0,
         "cannot copy to %P/hdl/new/deep/cap.sv: cannot create %P/hdl/new: cannot write in "
         "%P/hdl: Read-only file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Workspace w;
        const fs::path at = w.public_root() / c.rel;
        // A skip leaves the whole test, not just the row, so the rows after it are not run either.
        if (c.flag != 0 && !set_flag(at, c.flag, true)) {
            GTEST_SKIP() << "this file system keeps no inode attributes: unchecked";
        }
        bool mounted = false;
        if (c.flag == 0) {
            // Keeps the string alive that root points into; c_str() on the temporary path would
            // dangle after the statement.
            const fs::path public_root = w.public_root();
            const char* root = public_root.c_str();
            // The directory is first bound onto itself to become a mount point, then remounted
            // read-only. Two calls are needed because the kernel ignores MS_RDONLY while making a
            // bind mount. This confines the read-only state to the public tree.
            mounted = ::mount(root, root, nullptr, MS_BIND, nullptr) == 0;
            if (!mounted ||
                ::mount(nullptr, root, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                // If only the remount failed, the bind mount is still there and would stand in the
                // way of removing the temporary directory.
                if (mounted) ::umount(root);
                GTEST_SKIP() << "this process may not mount: a read-only file system is unchecked";
            }
        }
        std::string names = c.diagnostic;
        for (size_t pos; (pos = names.find("%P")) != std::string::npos;)
            names.replace(pos, 2, w.public_root().string());
        const auto before = gate_tests::snapshot(w.public_root());
        const RunResult dry = w.run({"sync", "--dry-run"});
        const RunResult real = w.run({"sync"});
        // Mount and attribute are undone before w is destroyed, since neither a mount point nor an
        // immutable or append-only file can be removed. The results are already held in dry and
        // real.
        if (mounted) ::umount(w.public_root().c_str());
        if (c.flag != 0) set_flag(at, c.flag, false);
        expect_failure(real, names);
        EXPECT_EQ(dry.status, 1);
        EXPECT_EQ(dry.err, real.err);
        EXPECT_EQ(dry.out, "");
        EXPECT_EQ(gate_tests::snapshot(w.public_root()), before);
    }
}

// A failure after the writes began (a disk that fills) names what was done before it: on
// standard error ahead of the failure's line, and as the `actions` of the JSON document; the
// public tree keeps those writes and is otherwise as it was.
TEST(SyncFailures, AFailureMidwayNamesWhatWasDoneBeforeIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--format=json" : "text");
        const Workspace w;
        // 3 MiB cannot fit on the 1 MiB file system mounted below, while the two small copies can.
        // The name sorts after hdl/zel_top.sv, which places the failure behind both of them.
        w.builtin("hdl/zz/big.sv", std::string(size_t{3} << 20, 'x'));  // copied third
        // A mount hides what lies in the directory below it, so the tree is moved aside and copied
        // back once the small file system is in place.
        const fs::path saved = w.path() / "saved";
        fs::rename(w.public_root(), saved);
        fs::create_directories(w.public_root());
        if (::mount("tmpfs", w.public_root().c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "this system refuses to mount a tmpfs here";
        fs::copy(saved, w.public_root(), fs::copy_options::recursive);
        std::vector<std::string> args = {"sync"};
        if (json) args.push_back("--format=json");
        const RunResult r = w.run(args);
        // The content of the tmpfs is gone once it is detached, so everything to be checked is
        // collected first and the expectations follow the unmount.
        const std::string top = read_file(w.public_root() / "hdl/zel_top.sv");
        const std::string cap = read_file(w.public_root() / "hdl/new/deep/cap.sv");
        const bool stale_kept = fs::exists(w.public_root() / "doc/stale.md");
        const bool big_there = fs::exists(w.public_root() / "hdl/zz/big.sv");
        ::umount2(w.public_root().c_str(), MNT_DETACH);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(top, "module zel_top(input clk); endmodule\n");
        EXPECT_EQ(cap, "module cap; endmodule\n");
        // Deletions come after the copies, so a run stopped at the third copy has not reached this
        // one.
        EXPECT_TRUE(stale_kept);
        // The copy that ran out of room must not leave a partial file under its final name.
        EXPECT_FALSE(big_there);
        // Ends at the source path and is compared as a prefix, which leaves the rest of the
        // system's error text open.
        const std::string last = "zel_sync: operating-system failure: copy " +
                                 (w.builtin_root() / "hdl/zz/big.sv").string();
        // In JSON the finished actions belong to the document on standard output, so standard
        // error starts directly with the failure. In text mode standard output stays empty and the
        // actions are listed on standard error.
        if (json) {
            EXPECT_THAT(r.out, HasSubstr("\"result\": \"failed\""));
            // The match includes the indentation and the closing bracket, so a third action, or
            // the failed copy listed as done, would break it.
            EXPECT_THAT(r.out, HasSubstr(R"("actions": [
    {
      "kind": "copy",
      "path": "hdl/new/deep/cap.sv"
    },
    {
      "kind": "copy",
      "path": "hdl/zel_top.sv"
    }
  ],)"));
            EXPECT_EQ(r.err.rfind(last, 0), 0u) << r.err;
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("zel_sync: before the failure below, the sync carried out 2 "
                                  "actions, which the public tree keeps:\n"
                                  "zel_sync:   copy hdl/new/deep/cap.sv\n"
                                  "zel_sync:   copy hdl/zel_top.sv\n" +
                                      last,
                                  0),
                      0u)
                << r.err;
        }
    }
}

}  // namespace

// `zel_sync sync` as a user runs it: an SDK checkout with the public checkout beside it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

const std::string NOTHING = "ZEL sync: nothing to do — trees already identical.\n";
const std::string COMPLETE =
    "ZEL sync: builtin → public propagation complete. Review the cvr-zel diff and commit there "
    "(no auto-commit).\n";

// An SDK checkout at <tmp>/w/sdk with drift towards the public checkout <tmp>/w/cvr-zel: the
// sync copies hdl/new/deep/cap.sv and hdl/zel_top.sv, splices ip.yml and deletes doc/stale.md,
// in that order.
class Workspace {
  public:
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
    fs::path builtin_root() const { return t_ / "w/sdk/ip/corvane/zel"; }
    fs::path public_root() const { return t_ / "w/cvr-zel"; }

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
        for (auto it = fs::recursive_directory_iterator(t_.path());
             it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_symlink()) continue;
            ::chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
        }
        ::chmod(t_.path().c_str(), 0755);
        for (auto it = fs::recursive_directory_iterator(public_root());
             it != fs::recursive_directory_iterator(); ++it) {
            testing_support::sys(::lchown(it->path().c_str(), uid, uid), "lchown");
        }
        testing_support::sys(::chown(public_root().c_str(), uid, uid), "chown");
    }

  private:
    TempDir t_;
};

class SyncProgram : public testing::Test, protected Workspace {};

// A failure is one diagnostic line on standard error, status 1 and no line of the action log.
void expect_failure(const RunResult& r, const std::string& names) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("zel_sync: operating-system failure: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr(names));
}

TEST_F(SyncProgram, WholeCycleCheckDryRunSyncCheck) {
    EXPECT_EQ(run({"check"}).status, 1);

    const std::vector<std::string> actions = {
        "copy hdl/new/deep/cap.sv",
        "copy hdl/zel_top.sv",
        "splice ip.yml (exempt lines preserved): " + (public_root() / "ip.yml").string(),
        "delete (extra in public) doc/stale.md",
    };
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
    EXPECT_EQ(read_file(public_root() / "ip.yml"), before);
    EXPECT_TRUE(fs::exists(public_root() / "doc/stale.md"));
    EXPECT_FALSE(fs::exists(public_root() / "hdl/new"));

    r = run({"sync"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, real + COMPLETE);
    EXPECT_EQ(read_file(public_root() / "ip.yml"),
              "# public header\nname: zel\nversion: '0.2.1'\nhooks: [a]\n");
    EXPECT_EQ(read_file(public_root() / "sim/harness.sv"),
              "public harness, outside the shared set");

    r = run({"check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, testing::StartsWith("ZEL drift gate: OK — "));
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
    fs::create_symlink(path() / "elsewhere", public_root() / "link");
    builtin("link/keep.txt", "would overwrite");
    builtin("link/more.txt", "would create");
    const RunResult dry = run({"sync", "--dry-run"});
    const RunResult real = run({"sync"});
    expect_failure(real, "symbolic link");
    EXPECT_EQ(dry.err, real.err);
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(read_file(path() / "elsewhere/keep.txt"), "not ours");
    EXPECT_FALSE(fs::exists(path() / "elsewhere/more.txt"));
    EXPECT_FALSE(fs::exists(public_root() / "hdl/new"));
}

// A directory that the sync must write in, make something in or delete from and may not is
// found before the first write, and so is a builtin file to copy that may not be read (the plan
// opens every file it copies, to know which file the copy is to be of): such a run (and its dry
// run) fails having changed nothing. A failure that no plan sees stops the run in its turn, the
// writes before it kept.
TEST(SyncFailures, ForeseenFailuresBeforeTheFirstWriteOthersKeepingEarlierWrites) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    constexpr unsigned NOBODY = 65534;
    struct Case {
        const char* name;
        void (*arrange)(const Workspace&);
        const char* diagnostic_names;
        const char* written_before;  // a public file the run wrote before failing; "": none
    };
    const Case cases[] = {
        {"unreadable builtin file",
         [](const Workspace& w) {
             w.builtin("hdl/zz.sv", "secret");
             ::chmod((w.builtin_root() / "hdl/zz.sv").c_str(), 0600);
         },
         "cannot read %B/hdl/zz.sv: Permission denied", ""},
        {"directory that cannot be created",
         [](const Workspace& w) {
             testing_support::sys(::chown((w.public_root() / "hdl").c_str(), 0, 0), "chown");
         },
         "cannot create %P/hdl/new: cannot write in %P/hdl: Permission denied", ""},
        {"file that cannot be written",
         [](const Workspace& w) {
             fs::create_directories(w.public_root() / "hdl/new/deep");
             testing_support::sys(::chown((w.public_root() / "hdl/new").c_str(), NOBODY, NOBODY),
                                  "chown");
             testing_support::sys(
                 ::chown((w.public_root() / "hdl/new/deep").c_str(), NOBODY, NOBODY), "chown");
             testing_support::sys(::chown((w.public_root() / "hdl").c_str(), 0, 0), "chown");
         },
         "cannot copy to %P/hdl/zel_top.sv: cannot write in %P/hdl: Permission denied", ""},
        {"file that cannot be deleted",
         [](const Workspace& w) {
             testing_support::sys(::chown((w.public_root() / "doc").c_str(), 0, 0), "chown");
         },
         "cannot delete %P/doc/stale.md: cannot write in %P/doc: Permission denied", ""},
        {"directory that cannot be searched",
         [](const Workspace& w) {
             w.builtin("q/f.sv", "module q; endmodule\n");
             fs::create_directories(w.public_root() / "q");
             testing_support::sys(::chown((w.public_root() / "q").c_str(), 0, 0), "chown");
             ::chmod((w.public_root() / "q").c_str(), 0700);
         },
         "cannot copy to %P/q/f.sv: cannot search %P/q: Permission denied", ""},
        {"public root that cannot be read (the lock)",
         [](const Workspace& w) { ::chmod(w.public_root().c_str(), 0300); },
         "cannot lock %P for the sync: it may not be read: Permission denied", ""},
        {"public root that cannot be written (the splice)",
         [](const Workspace& w) { ::chmod(w.public_root().c_str(), 0500); },
         "cannot write %P/ip.yml: cannot write in %P: Permission denied", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Workspace w;
        w.hand_public_tree_to(NOBODY);
        c.arrange(w);
        RunOptions o = w.options();
        o.uid = NOBODY;
        o.gid = NOBODY;
        std::string names = c.diagnostic_names;
        for (size_t at; (at = names.find("%P")) != std::string::npos;)
            names.replace(at, 2, w.public_root().string());
        for (size_t at; (at = names.find("%B")) != std::string::npos;)
            names.replace(at, 2, w.builtin_root().string());
        const auto before = gate_tests::snapshot(w.public_root());
        const RunResult dry = w.run({"sync", "--dry-run"}, o);
        const RunResult real = w.run({"sync"}, o);
        expect_failure(real, names);
        if (*c.written_before) {
            EXPECT_EQ(read_file(w.public_root() / c.written_before),
                      read_file(w.builtin_root() / c.written_before));
            EXPECT_EQ(dry.status, 0) << dry.err;  // the plan could not see it
        } else {
            EXPECT_EQ(gate_tests::snapshot(w.public_root()), before);
            expect_failure(dry, names);
            EXPECT_EQ(dry.err, real.err);
        }
        ::chmod(w.public_root().c_str(), 0755);
    }
}

}  // namespace

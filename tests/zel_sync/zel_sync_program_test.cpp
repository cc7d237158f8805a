// zel_sync as a user runs it: in an SDK checkout with the public checkout beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/version.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

namespace {

const std::string SKIP = "ZEL drift gate: SKIPPED (loudly) — sibling tree(s) absent: ";
const std::string BUILTIN_LABEL = "SDK builtin (ip/corvane/zel)";
const std::string PUBLIC_LABEL = "public cvr-zel checkout ($CVR_ZEL_PUBLIC_ROOT or sibling)";
const std::string REFUSAL =
    "Refusing: reconcile via `zel_sync sync` (builtin is the canonical-edit side).\n";

class Program : public ::testing::Test {
  protected:
    // <tmp>/w/sdk is the SDK checkout (marker sdk/cli), with both trees in place.
    void SetUp() override {
        t_.write("w/sdk/sdk/cli/README", "marker");
        builtin("ip.yml", "# builtin header\nname: zel\nversion: 0.3.0-dev\n");
        pub("ip.yml", "# public header\nname: zel\nversion: '0.2.1'\n");
        both("hdl/zel_top.sv", "module zel_top; endmodule\n");
    }
    void builtin(const std::string& rel, const std::string& text) {
        t_.write("w/sdk/ip/corvane/zel/" + rel, text);
    }
    void pub(const std::string& rel, const std::string& text) {
        t_.write("w/cvr-zel/" + rel, text);
    }
    void both(const std::string& rel, const std::string& text) {
        builtin(rel, text);
        pub(rel, text);
    }
    fs::path sdk() const { return t_ / "w/sdk"; }
    fs::path builtin_root() const { return sdk() / "ip/corvane/zel"; }
    fs::path public_root() const { return t_ / "w/cvr-zel"; }

    // The first four lines of a DRIFT report for these two trees.
    std::string drift_header(const std::string& vb, const std::string& vp) const {
        return "ZEL drift gate: DRIFT between\n  builtin: " + builtin_root().string() +
               "\n  public:  " + public_root().string() + "\n  (builtin v" + vb + ", public v" +
               vp + ")\n";
    }

    RunOptions options() const {
        RunOptions o;
        o.cwd = sdk() / "sdk";
        o.env["CVR_SDK_ROOT"] = std::nullopt;
        o.env["CVR_ZEL_PUBLIC_ROOT"] = std::nullopt;
        return o;
    }
    RunResult run(const std::vector<std::string>& args) const { return run(args, options()); }
    static RunResult run(const std::vector<std::string>& args, const RunOptions& o) {
        return testing_support::run_program(ZEL_SYNC_PROGRAM, args, o);
    }

    TempDir t_;
};

TEST_F(Program, NoDriftIsOneOkLine) {
    const RunResult r = run({"check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ZEL drift gate: OK — " + builtin_root().string() + " and " +
                         public_root().string() +
                         " are content-identical (modulo the documented ip.yml exemptions).\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Program, ThreeFindingsAreEightLines) {
    builtin("hdl/only_builtin.sv", "x");
    pub("doc/only_public.md", "y");
    builtin("hdl/zel_top.sv", "module zel_top(input clk); endmodule\n");
    pub("sim/harness.sv", "public only, outside the shared set");
    const RunResult r = run({"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, drift_header("0.3.0-dev", "0.2.1") +
                         "  [missing-in-public] hdl/only_builtin.sv\n"
                         "  [missing-in-builtin] doc/only_public.md\n"
                         "  [content] hdl/zel_top.sv: byte content differs\n" +
                         REFUSAL);
}

TEST_F(Program, IpYmlDiffLinesAreNotIndented) {
    builtin("ip.yml", "name: zel\nversion: 1\nsources:\n  - a.sv\n");
    pub("ip.yml", "name: zel\nsources:\n  - b.sv\n");
    const RunResult r = run({"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, drift_header("1", "None") +
                         "  [ip-yml-content] ip.yml: --- builtin/ip.yml (normalized)\n"
                         "+++ public/ip.yml (normalized)\n"
                         "@@ -2,2 +2,2 @@\n"
                         " sources:\n"
                         "-  - a.sv\n"
                         "+  - b.sv\n" +
                         REFUSAL);
}

TEST_F(Program, AbsentTreesSkipLoudly) {
    const struct {
        const char* name;
        bool remove_builtin, remove_public;
        std::string line;
    } cases[] = {
        {"builtin", true, false, SKIP + BUILTIN_LABEL},
        {"public", false, true, SKIP + PUBLIC_LABEL},
        {"both", true, true, SKIP + BUILTIN_LABEL + ", " + PUBLIC_LABEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.remove_builtin) fs::rename(builtin_root() / "ip.yml", builtin_root() / "ip.yml.off");
        if (c.remove_public) fs::rename(public_root() / "ip.yml", public_root() / "ip.yml.off");
        for (const char* cmd : {"check", "sync"}) {
            SCOPED_TRACE(cmd);
            const RunResult r = run({cmd});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, c.line + "\n");
            EXPECT_EQ(r.err, "");
        }
        if (c.remove_builtin) fs::rename(builtin_root() / "ip.yml.off", builtin_root() / "ip.yml");
        if (c.remove_public) fs::rename(public_root() / "ip.yml.off", public_root() / "ip.yml");
    }
}

TEST_F(Program, OverrideAndSdkRootFromTheEnvironment) {
    t_.write("elsewhere/ip.yml", "name: zel\n");
    RunOptions o = options();
    o.cwd = t_.path();
    o.env["CVR_SDK_ROOT"] = sdk().string();
    o.env["CVR_ZEL_PUBLIC_ROOT"] = "elsewhere";
    const RunResult r = run({"check"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\n  public:  elsewhere\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[missing-in-public] hdl/zel_top.sv"), std::string::npos) << r.out;
}

TEST_F(Program, RejectedCommandLines) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"check", "--dry-run"},
        {"--dry-run", "sync"},
        {"check", "x"},
        {"sync", "extra"},
        {"-x"},
        {"sync", "--dry-run=1"},
        {"check", "--version"},
        {"sync", "--dry-run", "--version"},
        {"--versio"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("usage: zel_sync", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("zel_sync: error: "), std::string::npos) << r.err;
    }
}

TEST_F(Program, HelpTexts) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> shows;
    } cases[] = {
        {{"-h"},
         {"usage: zel_sync", "ZEL builtin ⇄ public drift gate / sync (CVT-P3.1216).",
          "diff the shared set; exit 1 on drift",
          "propagate builtin → public (canonical-edit: builtin)"}},
        {{"--help"},
         {"ZEL builtin ⇄ public drift gate / sync (CVT-P3.1216).",
          "\n  --version   show program's version number and exit"}},
        {{"-h", "--version"}, {"usage: zel_sync [-h] {check,sync} ..."}},
        {{"check", "-h"}, {"usage: zel_sync check", "diff the shared set; exit 1 on drift"}},
        {{"sync", "--help"},
         {"usage: zel_sync sync", "--dry-run", "print actions without writing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (const auto& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << s;
    }
}

// The version is a top-level option as help is: answered where the parser meets it, before any
// command (`check --version` is rejected above), and nothing else is looked at.
TEST_F(Program, VersionIsOneLine) {
    const std::string version = "zel_sync " + std::string(support::VERSION) + "\n";
    const std::vector<std::vector<std::string>> cases = {
        {"--version"},
        {"--version", "check"},
        {"--version", "bogus"},
        {"--version", "-h"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, version);
        EXPECT_EQ(r.err, "");
    }
}

// Failures are one diagnostic line on standard error, status 1 and nothing on standard output.
void expect_failure(const RunResult& r) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("zel_sync: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(Program, UnreadableSharedFile) {
    builtin("hdl/zz_more.sv", "drift after the unreadable file");
    ::chmod((public_root() / "hdl/zel_top.sv").c_str(), 0);
    RunOptions o = options();
    if (::geteuid() == 0) {
        // Root reads anything: run unprivileged, with the workspace open to that user.
        for (fs::path p = t_ / "w/cvr-zel/hdl"; p != t_.path().parent_path(); p = p.parent_path()) {
            ::chmod(p.c_str(), 0755);
        }
        o.uid = 65534;
        o.gid = 65534;
    }
    const RunResult r = run({"check"}, o);
    expect_failure(r);
    EXPECT_NE(r.err.find("zel_top.sv"), std::string::npos) << r.err;
}

TEST_F(Program, UnexpandableTilde) {
    RunOptions o = options();
    o.env["CVR_ZEL_PUBLIC_ROOT"] = "~no-such-user-zel-sync/cvr-zel";
    expect_failure(run({"check"}, o));
}

TEST_F(Program, FailingSdkRootResolver) {
    // A working directory that no longer exists cannot be searched for the checkout.
    fs::create_directories(t_ / "gone");
    RunOptions o = options();
    o.cwd = t_.path();
    const RunResult r = testing_support::run_program(
        "/bin/sh", {"-c", "cd gone && rmdir ../gone && exec \"$0\" check", ZEL_SYNC_PROGRAM}, o);
    expect_failure(r);
}

TEST_F(Program, BadInputNeitherCrashesNorHangs) {
    fs::create_symlink("loop_b", public_root() / "loop_a");
    fs::create_symlink("loop_a", public_root() / "loop_b");
    fs::create_symlink(".", public_root() / "hdl/self");
    fs::create_symlink("missing", builtin_root() / "dangling");
    both("hdl/empty.sv", "");
    both(std::string("hdl/n\xe4me.sv"), "latin-1 name");
    both("hdl/nul.bin", std::string("\0\0\0", 3));
    builtin("ip.yml", std::string(15u << 20, 'y'));  // just under the limit of a descriptor
    pub("ip.yml", std::string(1000, '\0') + "\xff\xfe\n");
    const RunResult r = run({"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("[ip-yml-content] ip.yml"), std::string::npos);
    EXPECT_EQ(r.out.find("[content]"), std::string::npos);
    EXPECT_EQ(r.out.find("dangling"), std::string::npos);
    EXPECT_EQ(r.out.find("loop_"), std::string::npos);
}

}  // namespace

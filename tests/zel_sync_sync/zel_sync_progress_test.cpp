// The progress line of a long check or sync: on a terminal, erased before the report; never in
// a pipe, with TERM dumb or unset, or with --format=json.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/report_schema.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

namespace {

// The lines a terminal shows after `text`: "\r" goes back to the start of the line, "\n" on to
// the next one, every other byte takes the place it is written at. Trailing blanks dropped.
std::vector<std::string> screen(const std::string& text) {
    std::vector<std::string> lines(1);
    size_t col = 0;
    for (const char c : text) {
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            col = 0;
        } else {
            std::string& line = lines.back();
            if (line.size() <= col) line.resize(col + 1, ' ');
            line[col++] = c;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

constexpr int FILES = 150;

class Progress : public testing::TestWithParam<const char*> {
  protected:
    // FILES shared files on both sides, the last three of them with other bytes in public.
    void SetUp() override {
        t_.write("w/sdk/sdk/cli/README", "marker");
        t_.write("w/sdk/ip/corvane/zel/ip.yml", "name: zel\n");
        t_.write("w/cvr-zel/ip.yml", "name: zel\n");
        for (int i = 0; i < FILES; ++i) {
            const std::string rel = "hdl/f" + std::to_string(1000 + i) + ".sv";
            t_.write("w/sdk/ip/corvane/zel/" + rel, "module f; endmodule\n");
            t_.write("w/cvr-zel/" + rel, i < FILES - 3 ? "module f; endmodule\n" : "stale\n");
        }
    }
    RunOptions options(const char* term, const char* delay = "0") const {
        RunOptions o =
            testing_support::in_dir(t_ / "w/sdk/sdk", {{"CVR_SDK_ROOT", std::nullopt},
                                                       {"CVR_ZEL_PUBLIC_ROOT", std::nullopt},
                                                       {"ZEL_SYNC_THREADS", GetParam()},
                                                       {"ZEL_SYNC_PROGRESS_DELAY", delay}});
        o.env["TERM"] = term == nullptr ? std::nullopt : std::optional<std::string>(term);
        return o;
    }
    // stderr on a terminal, stdout into a pipe.
    RunResult on_terminal(const std::vector<std::string>& args, const RunOptions& o) const {
        const auto r = testing_support::run_on_terminal(ZEL_SYNC_PROGRAM, args, o, false);
        if (!r) ADD_FAILURE() << "no pseudo-terminal";
        return r.value_or(RunResult{});
    }
    std::string drift_report() const {
        const std::string b = (t_ / "w/sdk/ip/corvane/zel").string();
        const std::string p = (t_ / "w/cvr-zel").string();
        return "ZEL drift gate: DRIFT between\n  builtin: " + b + "\n  public:  " + p +
               "\n  (builtin vNone, public vNone)\n"
               "  [content] hdl/f1147.sv: byte content differs\n"
               "  [content] hdl/f1148.sv: byte content differs\n"
               "  [content] hdl/f1149.sv: byte content differs\n"
               "Refusing: reconcile via `zel_sync sync` (builtin is the canonical-edit side).\n";
    }
    TempDir t_;
};

// Shown, counting from 1 up to the total at most, and erased: the terminal ends up blank, and
// standard output holds the report alone.
TEST_P(Progress, OnATerminalShownThenErased) {
    const std::string total = std::to_string(FILES + 1);  // and ip.yml
    RunResult r = on_terminal({"check"}, options("xterm"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, drift_report());
    EXPECT_EQ(r.err.rfind("\rzel_sync: compared 1 of " + total + " files", 0), 0u) << r.err;
    EXPECT_EQ(screen(r.err), std::vector<std::string>{""}) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;

    r = on_terminal({"sync", "--dry-run"}, options("xterm"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("  [dry-run] copy hdl/f1147.sv\n", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("\rzel_sync: compared 1 of " + std::to_string(FILES) + " files"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("copied"), std::string::npos) << r.err;
    EXPECT_EQ(screen(r.err), std::vector<std::string>{""}) << r.err;

    r = on_terminal({"sync"}, options("xterm"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "  copy hdl/f1147.sv\n  copy hdl/f1148.sv\n  copy hdl/f1149.sv\n"
              "ZEL sync: builtin → public propagation complete. Review the cvr-zel diff and "
              "commit there (no auto-commit).\n");
    EXPECT_NE(r.err.find("\rzel_sync: copied 1 of 3 files"), std::string::npos) << r.err;
    EXPECT_EQ(screen(r.err), std::vector<std::string>{""}) << r.err;

    // With the report on the same terminal, the screen shows the report alone.
    auto whole = testing_support::run_on_terminal(ZEL_SYNC_PROGRAM, {"check"}, options("xterm"));
    ASSERT_TRUE(whole) << "no pseudo-terminal";
    std::vector<std::string> lines = screen(whole->out);
    EXPECT_EQ(lines.size(), 2u) << whole->out;
    EXPECT_EQ(lines.front().rfind("ZEL drift gate: OK — ", 0), 0u) << whole->out;
    EXPECT_NE(whole->out.find("zel_sync: compared 1 of "), std::string::npos) << whole->out;
}

// Never wider than the terminal, one column to spare: a narrow one loses the program's name
// first, then the end of the line; the line is still erased.
TEST_P(Progress, NeverWiderThanTheTerminal) {
    const struct {
        unsigned short columns;
        std::string first;  // the first line drawn
    } cases[] = {
        {80, "zel_sync: compared 1 of 151 files"},
        {34, "zel_sync: compared 1 of 151 files"},  // just fits
        {33, "compared 1 of 151 files"},
        {20, "compared 1 of 151 f"},
        {1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        RunOptions o = options("xterm");
        o.terminal_columns = c.columns;
        const RunResult r = on_terminal({"check"}, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, drift_report());
        EXPECT_EQ(r.err.rfind("\r" + c.first + (c.first.empty() ? "" : "\r"), 0), 0u) << r.err;
        // Every piece written between two returns to the line's start fits.
        size_t start = 0;
        while (start < r.err.size()) {
            const size_t end = std::min(r.err.find('\r', start), r.err.size());
            EXPECT_LT(end - start, c.columns) << r.err;
            start = end + 1;
        }
        EXPECT_EQ(screen(r.err), std::vector<std::string>{""}) << r.err;
    }
}

// SIGINT or SIGTERM while a sync writes: the run ends (by the signal) between two files, with
// its line erased and no temporary file left, and the next sync finishes the job. The signal
// goes once the line shows the copies under way.
TEST_P(Progress, ASignalEndsASyncCleanly) {
    const std::string big(size_t{256} << 10, 'b');
    for (int i = 0; i < 100; ++i)
        t_.write("w/sdk/ip/corvane/zel/big/b" + std::to_string(100 + i), big + std::to_string(i));
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        fs::remove_all(t_ / "w/cvr-zel/big");
        RunOptions o = options("xterm");
        bool sent = false;
        o.on_terminal_output = [&](int pid, const std::string& shown) {
            if (sent || shown.find("copied") == std::string::npos) return;
            EXPECT_EQ(::kill(pid, sig), 0);
            sent = true;
        };
        const RunResult r = on_terminal({"sync"}, o);
        EXPECT_TRUE(sent);
        // A run that finished before the signal came did all of its work.
        if (r.status != 0) {
            EXPECT_EQ(r.status, 128 + sig);
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(screen(r.err), std::vector<std::string>{""}) << r.err;
        for (const auto& entry : fs::recursive_directory_iterator(t_ / "w/cvr-zel")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".zel_sync-")) {
                ADD_FAILURE() << "left behind: " << entry.path();
            } else if (entry.path().parent_path().filename() == "big") {
                // Every copy whole (a failure would print 256 KiB).
                EXPECT_TRUE(testing_support::read_file(entry.path()) ==
                            testing_support::read_file(t_ / "w/sdk/ip/corvane/zel/big" / name))
                    << entry.path();
            }
        }
    }
    EXPECT_EQ(testing_support::run_program(ZEL_SYNC_PROGRAM, {"sync"}, options("xterm")).status, 0);
    EXPECT_EQ(testing_support::run_program(ZEL_SYNC_PROGRAM, {"check"}, options("xterm")).status,
              0);
}

// Never where nobody watches it: a pipe, a terminal of TERM=dumb or none, a JSON report, and a
// run shorter than the default delay of a second.
TEST_P(Progress, AbsentOffATerminalAndInJson) {
    RunResult r = testing_support::run_program(ZEL_SYNC_PROGRAM, {"check"}, options("xterm"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, drift_report());
    EXPECT_EQ(r.err, "");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* term;
        const char* delay;
    } cases[] = {
        {"TERM=dumb", {"check"}, "dumb", "0"},
        {"TERM unset", {"check"}, nullptr, "0"},
        {"TERM empty", {"sync", "--dry-run"}, "", "0"},
        {"JSON", {"check", "--format=json"}, "xterm", "0"},
        {"a short run", {"sync", "--dry-run"}, "xterm", nullptr},
        {"a malformed delay is the default", {"check"}, "xterm", "0s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions o = options(c.term, "0");
        o.env["ZEL_SYNC_PROGRESS_DELAY"] =
            c.delay == nullptr ? std::nullopt : std::optional<std::string>(c.delay);
        r = on_terminal(c.args, o);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(r.out.empty());
        if (c.args.back() == "--format=json") {
            EXPECT_EQ(testing_support::report_schema_faults(r.out), "") << r.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, Progress, testing::Values("1", "4"));

}  // namespace

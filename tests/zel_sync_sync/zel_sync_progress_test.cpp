// The progress line of a long check or sync: on a terminal, erased before the report; never in
// a pipe, with TERM dumb or unset, or with --format=json.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, Progress, testing::Values("1", "4"));

}  // namespace

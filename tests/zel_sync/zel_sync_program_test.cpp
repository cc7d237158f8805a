// zel_sync as a user runs it: in an SDK checkout with the public checkout beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/version.hpp"
#include "tests/support/report_schema.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

namespace {

// The tests compare whole output, so these constants must match the program byte for byte, the
// long dash included. A skip line is this prefix plus one label, or both labels joined by ", "
// with the builtin one first when neither tree is found.
const std::string SKIP = "ZEL drift gate: SKIPPED (loudly) — sibling tree(s) absent: ";
const std::string BUILTIN_LABEL = "SDK builtin (ip/corvane/zel)";
const std::string PUBLIC_LABEL = "public cvr-zel checkout ($CVR_ZEL_PUBLIC_ROOT or sibling)";
// Closes every drift report expected here and carries its own newline, so tests append it last and
// add nothing after it.
const std::string REFUSAL =
    "Refusing: reconcile via `zel_sync sync` (builtin is the canonical-edit side).\n";

// Each test gets a new fixture, and so its own temporary directory and a new pair of trees that
// agree. A test then makes the trees differ, runs the real executable as a child process and
// compares its exit status, standard output and standard error. Nothing is called in-process, so
// paths, environment and working directory are the only inputs.
class Program : public ::testing::Test {
  protected:
    // <tmp>/w/sdk is the SDK checkout (marker sdk/cli), with both trees in place.
    void SetUp() override {
        // This write also creates w/sdk/sdk, the working directory that options() hands to each
        // run. The program has to climb from there to find the checkout root.
        t_.write("w/sdk/sdk/cli/README", "marker");
        // The two descriptors differ on purpose in their header comment, version and version
        // quoting. Those differences are exempt, which is why a test that changes nothing expects
        // status 0. Any other difference put here would turn the tests that start from agreeing
        // trees into drift.
        builtin("ip.yml", "# builtin header\nname: zel\nversion: 0.3.0-dev\n");
        pub("ip.yml", "# public header\nname: zel\nversion: '0.2.1'\n");
        both("hdl/zel_top.sv", "module zel_top; endmodule\n");
    }
    // Both trees removed, for SetUp() to make them again.
    void TearDownTrees() {
        fs::remove_all(t_ / "w/sdk");
        fs::remove_all(t_ / "w/cvr-zel");
    }
    void builtin(const std::string& rel, const std::string& text) {
        t_.write("w/sdk/ip/corvane/zel/" + rel, text);
    }
    void pub(const std::string& rel, const std::string& text) {
        t_.write("w/cvr-zel/" + rel, text);
    }
    // Gives both trees the same bytes. Tests often call this first and then rewrite one side, so
    // they rely on a second write to the same path replacing the first.
    void both(const std::string& rel, const std::string& text) {
        builtin(rel, text);
        pub(rel, text);
    }
    fs::path sdk() const { return t_ / "w/sdk"; }
    fs::path builtin_root() const { return sdk() / "ip/corvane/zel"; }
    fs::path public_root() const { return t_ / "w/cvr-zel"; }

    // The first four lines of a DRIFT report for these two trees.
    std::string drift_header(const std::string& vb, const std::string& vp) const {
        // The versions are passed as the program prints them, not as ip.yml spells them: the
        // quoted '0.2.1' of SetUp() appears as 0.2.1, and a descriptor with no version line
        // appears as None.
        return "ZEL drift gate: DRIFT between\n  builtin: " + builtin_root().string() +
               "\n  public:  " + public_root().string() + "\n  (builtin v" + vb + ", public v" +
               vp + ")\n";
    }

    RunOptions options() const {
        RunOptions o;
        // One level below the checkout root, so a plain run also covers the upward search for the
        // checkout.
        o.cwd = sdk() / "sdk";
        // An empty optional stands for a variable that the child must not have. Without these two
        // entries, a value set in the developer's shell or in CI would choose other trees than the
        // ones built here.
        o.env["CVR_SDK_ROOT"] = std::nullopt;
        o.env["CVR_ZEL_PUBLIC_ROOT"] = std::nullopt;
        return o;
    }
    RunResult run(const std::vector<std::string>& args) const { return run(args, options()); }
    // Takes the options as they are, so a caller who wants the usual environment starts from
    // options() and changes that copy.
    static RunResult run(const std::vector<std::string>& args, const RunOptions& o) {
        return testing_support::run_program(ZEL_SYNC_PROGRAM, args, o);
    }

    // Holds every path the tests build. Its location differs from run to run, so expected texts
    // are put together from builtin_root() and public_root() and never written out in full.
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

// The eight lines are four of header, three findings and the closing refusal. Findings come
// grouped by kind: missing in public, then missing in builtin, then differing content.
TEST_F(Program, ThreeFindingsAreEightLines) {
    builtin("hdl/only_builtin.sv", "x");
    pub("doc/only_public.md", "y");
    builtin("hdl/zel_top.sv", "module zel_top(input clk); endmodule\n");
    // Exists on one side only and still must yield no finding, because sim/ lies outside the
    // shared set. The exact comparison below would fail on a fourth finding.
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

// Every way a tree can be absent: the skip line on standard output as ever, one line on
// standard error for each place tried, and status 0, or 3 under --strict (either order with
// --dry-run), for both commands and on one thread or several.
TEST_F(Program, AbsentTreesSkipLoudlyNamingEachPlaceTried) {
    // Taken once for the whole table. They stay right across the cases because every fresh
    // checkout is made at the same paths inside the same temporary directory.
    const std::string b = builtin_root().string(), p = public_root().string();
    // Lies beside the two trees rather than in one, so the rebuild before each case leaves it in
    // place. A path through it fails with "Not a directory" instead of "No such file or
    // directory".
    t_.write("w/afile", "not a directory");
    const struct {
        const char* name;
        std::function<void()> setup;  // undone by the next case's fresh checkout
        // Laid over options(), so an entry here replaces the unset state of the same variable.
        std::map<std::string, std::optional<std::string>> env;
        std::string cwd;  // below the temporary directory; the SDK checkout's sdk/ when empty
        // Without its final newline, which the comparison adds; err below holds its newlines
        // itself, as it may be more than one line.
        std::string out;
        std::string err;
    } cases[] = {
        {"builtin without ip.yml",
         [&] { fs::remove(builtin_root() / "ip.yml"); },
         {},
         "",
         SKIP + BUILTIN_LABEL,
         "zel_sync: builtin tree " + b + ": no ip.yml there (No such file or directory)\n"},
        {"builtin ip.yml a directory",
         [&] {
             // The regular file has to go first, since a directory cannot be created under a name
             // that is taken.
             fs::remove(builtin_root() / "ip.yml");
             fs::create_directory(builtin_root() / "ip.yml");
         },
         {},
         "",
         SKIP + BUILTIN_LABEL,
         "zel_sync: builtin tree " + b + ": its ip.yml is a directory, not a regular file\n"},
        {"no sibling",
         [&] { fs::remove_all(public_root()); },
         {},
         "",
         SKIP + PUBLIC_LABEL,
         "zel_sync: sibling checkout " + p + ": no ip.yml there (No such file or directory)\n"},
        {"override that does not exist",
         [] {},
         {{"CVR_ZEL_PUBLIC_ROOT", "/nonexistent"}},
         "",
         SKIP + PUBLIC_LABEL,
         "zel_sync: CVR_ZEL_PUBLIC_ROOT=/nonexistent: no ip.yml there (No such file or "
         "directory)\n"},
        {"override that is a file",
         [] {},
         {{"CVR_ZEL_PUBLIC_ROOT", (t_ / "w/afile").string()}},
         "",
         SKIP + PUBLIC_LABEL,
         "zel_sync: CVR_ZEL_PUBLIC_ROOT=" + (t_ / "w/afile").string() +
             ": no ip.yml there (Not a directory)\n"},
        {"override with a tilde, hostile name",
         [] {},
         {{"CVR_ZEL_PUBLIC_ROOT", "~/zz\nx"}, {"HOME", t_.path().string()}},
         "",
         SKIP + PUBLIC_LABEL,
         "zel_sync: CVR_ZEL_PUBLIC_ROOT=\"~/zz\\nx\" (\"" + t_.path().string() +
             "/zz\\nx\"): no ip.yml there (No such file or directory)\n"},
        {"SDK root from the environment without the trees",
         [] {},
         {{"CVR_SDK_ROOT", (t_ / "w/afile").string()}},
         "",
         SKIP + BUILTIN_LABEL,
         "zel_sync: builtin tree " + (t_ / "w/afile/ip/corvane/zel").string() +
             " (from CVR_SDK_ROOT=" + (t_ / "w/afile").string() +
             "): no ip.yml there (Not a directory)\n"},
        {"SDK root from the environment, its sibling missing",
         [&] { fs::remove_all(public_root()); },
         {{"CVR_SDK_ROOT", (t_ / "w/sdk").string()}},
         "",
         SKIP + PUBLIC_LABEL,
         "zel_sync: sibling checkout " + p + " (from CVR_SDK_ROOT=" + (t_ / "w/sdk").string() +
             "): no ip.yml there (No such file or directory)\n"},
        {"run inside the public checkout",
         [&] { fs::create_directories(public_root() / "hdl/deep"); },
         {},
         "w/cvr-zel/hdl/deep",
         SKIP + BUILTIN_LABEL + ", " + PUBLIC_LABEL,
         "zel_sync: no SDK checkout at or above " + p + "/hdl/deep\n" + "zel_sync: " + p +
             " holds an ip.yml, as the public checkout does: run zel_sync in the SDK checkout, "
             "or set CVR_SDK_ROOT to the SDK checkout's root\n"},
        {"outside any SDK checkout",
         [] {},
         {},
         "w",
         SKIP + BUILTIN_LABEL + ", " + PUBLIC_LABEL,
         "zel_sync: no SDK checkout at or above " + (t_ / "w").string() + "\n"},
        {"outside any SDK checkout, override present",
         [] {},
         {{"CVR_ZEL_PUBLIC_ROOT", p}},
         "w",
         SKIP + BUILTIN_LABEL,
         "zel_sync: no SDK checkout at or above " + (t_ / "w").string() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rebuild comes before the case's own setup, so what one case removes or adds cannot
        // leak into the next. Removing a tree that an earlier case already deleted is no error for
        // remove_all.
        TearDownTrees();
        SetUp();
        c.setup();
        RunOptions o = options();
        if (!c.cwd.empty()) o.cwd = t_ / c.cwd;
        for (const auto& [name, value] : c.env) o.env[name] = value;
        // The same trees serve all ten runs of a case: two thread counts times five command lines.
        // That works because a skipped sync writes nothing, so a later run finds the same state.
        for (const char* threads : {"1", "4"}) {
            o.env["ZEL_SYNC_THREADS"] = threads;
            for (const std::vector<std::string>& args :
                 std::vector<std::vector<std::string>>{{"check"},
                                                       {"sync"},
                                                       {"check", "--strict"},
                                                       {"sync", "--strict", "--dry-run"},
                                                       {"sync", "--dry-run", "--strict"}}) {
                // Relies on the table above, where every command line of more than one word
                // contains --strict. Adding a plain "sync --dry-run" there would need another test
                // for strictness.
                const bool strict = args.size() > 1;
                SCOPED_TRACE(args[0] + (strict ? " --strict" : "") + ", threads " + threads);
                const RunResult r = run(args, o);
                EXPECT_EQ(r.status, strict ? 3 : 0);
                EXPECT_EQ(r.out, c.out + "\n");
                EXPECT_EQ(r.err, c.err);
            }
        }
    }
    // A strict run whose trees are both there is an ordinary one.
    const RunResult r = run({"check", "--strict"});
    // Uses the trees as the last case left them. That case has an empty setup, so both are
    // present; a new last case that removes a tree would break this check.
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the very start, so comparing its result with 0 is a
    // prefix test. The same form is used throughout these tests.
    EXPECT_EQ(r.out.rfind("ZEL drift gate: OK — ", 0), 0u) << r.out;
}

TEST_F(Program, OverrideAndSdkRootFromTheEnvironment) {
    t_.write("elsewhere/ip.yml", "name: zel\n");
    RunOptions o = options();
    // Outside the SDK checkout, so the upward search would find nothing and CVR_SDK_ROOT is what
    // leads to the builtin tree. It is also the directory against which the relative override
    // "elsewhere" is resolved.
    o.cwd = t_.path();
    o.env["CVR_SDK_ROOT"] = sdk().string();
    o.env["CVR_ZEL_PUBLIC_ROOT"] = "elsewhere";
    const RunResult r = run({"check"}, o);
    EXPECT_EQ(r.status, 1);
    // The override is shown as the user gave it, relative, and not turned into an absolute path.
    // drift_header() would print the sibling checkout instead, so this test looks for single
    // lines.
    EXPECT_NE(r.out.find("\n  public:  elsewhere\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[missing-in-public] hdl/zel_top.sv"), std::string::npos) << r.out;
}

TEST_F(Program, RejectedCommandLines) {
    // Several entries use valid words in a place where they are not accepted: an option before its
    // command, --dry-run with check, or --version after a command. Others add a value to a flag
    // that takes none, or change its case, as --Strict does.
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
        {"--strict", "check"},
        {"check", "--strict=1"},
        {"check", "--Strict"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The usage text comes first and the error after it. This prefix fits the top-level usage
        // as well as the usage of a single command, so it holds whichever of them is printed.
        EXPECT_EQ(r.err.rfind("usage: zel_sync", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("zel_sync: error: "), std::string::npos) << r.err;
    }
}

// A mistyped command, option or value is rejected as any other, with the nearest valid word;
// a word nothing is near (or of two characters) gets no hint, and the word is shown quoted.
TEST_F(Program, MistypedWordsGetTheNearestValidOne) {
    const struct {
        std::vector<std::string> args;
        // Given without its "zel_sync: error: " prefix and newline. The search below adds both and
        // a leading newline, so it matches a complete line that follows the usage. An unwanted
        // hint after the expected words therefore fails the test. The entry for "sync --diff"
        // depends on this: --diff is valid for check, yet sync offers no hint.
        std::string error;  // the last line of standard error
    } cases[] = {
        {{"chek"}, "invalid command: 'chek' (choose from check, sync); did you mean 'check'?"},
        {{"snyc"}, "invalid command: 'snyc' (choose from check, sync); did you mean 'sync'?"},
        {{"bogus"}, "invalid command: 'bogus' (choose from check, sync)"},
        {{"check", "--strcit"}, "unrecognized argument: --strcit; did you mean '--strict'?"},
        {{"sync", "--dryrun"}, "unrecognized argument: --dryrun; did you mean '--dry-run'?"},
        {{"check", "--dif"}, "unrecognized argument: --dif; did you mean '--diff'?"},
        {{"sync", "--diff"}, "unrecognized argument: --diff"},
        {{"--verison"}, "unrecognized argument: --verison; did you mean '--version'?"},
        {{"check", "--format=jsno"},
         "argument --format: invalid choice: 'jsno' (choose from text, json); did you mean "
         "'json'?"},
        {{"-x"}, "unrecognized argument: -x"},
        {{"ch\x1b[2Jeck"}, "invalid command: '\"ch\\033[2Jeck\"' (choose from check, sync)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("\nzel_sync: error: " + c.error + "\n"), std::string::npos) << r.err;
    }
}

// check --diff: below each content finding of a text file, its unified diff from builtin to
// public, unindented as the descriptor's; one line instead for a binary file; nothing more for
// the other findings, and nothing at all without --diff.
TEST_F(Program, CheckDiffShowsHowTextFilesDiffer) {
    // Both sides get the same text and then the public copy is rewritten, leaving wire x in
    // builtin and wire y in public.
    both("hdl/a.sv", "module a;\n  wire x;\nendmodule\n");
    pub("hdl/a.sv", "module a;\n  wire y;\nendmodule\n");
    // The length is passed because the text begins with a zero byte; built from the literal alone,
    // the string would end there and be empty.
    both("hdl/b.bin", std::string("\0\1\2", 3));
    pub("hdl/b.bin", std::string("\0\1\3", 3));
    // Sorts after the other two names but is reported first, as missing files come before content
    // findings. The escape character in its name must appear as \033 in quotes.
    pub("hdl/c\x1b.sv", "only public\n");
    const std::string header = drift_header("0.3.0-dev", "0.2.1");
    const RunResult r = run({"check", "--diff"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, header +
                         "  [missing-in-builtin] \"hdl/c\\033.sv\"\n"
                         "  [content] hdl/a.sv: byte content differs\n"
                         "--- builtin/hdl/a.sv\n"
                         "+++ public/hdl/a.sv\n"
                         "@@ -1,3 +1,3 @@\n"
                         " module a;\n"
                         "-  wire x;\n"
                         "+  wire y;\n"
                         " endmodule\n"
                         "  [content] hdl/b.bin: byte content differs\n"
                         "(no diff shown: both files are binary)\n" +
                         REFUSAL);
    // The same trees without --diff must give the same findings in the same order, with only the
    // diff text gone.
    const RunResult plain = run({"check"});
    EXPECT_EQ(plain.out, header +
                             "  [missing-in-builtin] \"hdl/c\\033.sv\"\n"
                             "  [content] hdl/a.sv: byte content differs\n"
                             "  [content] hdl/b.bin: byte content differs\n" +
                             REFUSAL);
    const RunResult json = run({"check", "--diff", "--format=json"});
    EXPECT_EQ(json.status, 1);
    // An empty string means that the document has no faults against the report schema; otherwise
    // the text says what is wrong.
    EXPECT_EQ(testing_support::report_schema_faults(json.out), "") << json.out;
    EXPECT_NE(json.out.find("\"diff\": {\n        \"shown\": \"binary\",\n        \"text\": "
                            "\"(no diff shown: both files are binary)\",\n"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(run({"check", "--format=json"}).out.find("\"diff\""), std::string::npos);
}

TEST_F(Program, HelpTexts) {
    const struct {
        std::vector<std::string> args;
        // Fragments that must each occur somewhere in the help, so other wording can change
        // without touching this test. Fragments with newlines inside also pin the column layout
        // around them.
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
        {{"check", "-h"},
         {"usage: zel_sync check [-h] [--strict]", "diff the shared set; exit 1 on drift",
          "\n  --strict    status 3 for a skip (a tree not there), 4 for a failure of the tool\n"
          "  --format {text,json}\n"
          "              the report as text (the default) or one JSON document"}},
        {{"sync", "--help"},
         {"usage: zel_sync sync [-h] [--dry-run] [--strict]", "print actions without writing",
          "\n  --strict    status 3 for a skip (a tree not there), 4 for a failure of the tool"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // For "-h --version" the help wins because it is met first; VersionIsOneLine has the
        // opposite order and expects the version.
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (const auto& s : c.shows) EXPECT_NE(r.out.find(s), std::string::npos) << s;
    }
}

// The version is a top-level option as help is: answered where the parser meets it, before any
// command (`check --version` is rejected above), and nothing else is looked at.
TEST_F(Program, VersionIsOneLine) {
    // Built from the same constant header as the rest of the project, so a version bump needs no
    // change here.
    const std::string version = "zel_sync " + std::string(support::VERSION) + "\n";
    const std::vector<std::vector<std::string>> cases = {
        {"--version"},
        {"--version", "check"},
        {"--version", "bogus"},
        {"--version", "-h"},
    };
    for (const auto& args : cases) {
        // Traces the last word, because the first one is --version in every case and would not
        // tell them apart.
        SCOPED_TRACE(args.back());
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, version);
        EXPECT_EQ(r.err, "");
    }
}

// Failures are one diagnostic line on standard error, status 1 and nothing on standard output.
void expect_failure(const RunResult& r) {
    // These checks do not stop at the first mismatch, so one call reports all that is wrong with a
    // result.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("zel_sync: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Under --strict a failure of the tool ends with a status of its own, 4, which a CI job tells
// from drift (1), a rejected command line (2) and a skip (3); without it, 1 as ever. The one
// diagnostic line is the same, and the JSON document says the same status.
TEST_F(Program, StrictFailuresHaveAStatusOfTheirOwn) {
    const struct {
        const char* name;
        std::map<std::string, std::optional<std::string>> env;
        // Compared as a prefix only; the newline count in the loop makes sure that the whole
        // diagnostic is still a single line.
        std::string diagnostic;  // how standard error begins
    } failures[] = {
        {"trees that contain each other",
         {{"CVR_ZEL_PUBLIC_ROOT", builtin_root().string()}},
         "zel_sync: value failure: refusing to work on trees that contain each other"},
        {"a home that cannot be found",
         {{"CVR_ZEL_PUBLIC_ROOT", "~no-such-user-zel-sync/cvr-zel"}},
         "zel_sync: value failure: cannot expand"},
    };
    for (const auto& f : failures) {
        // A real sync is included beside the dry run: the same failure must end it with the same
        // status and diagnostic.
        for (const std::vector<std::string>& base :
             std::vector<std::vector<std::string>>{{"check"}, {"sync", "--dry-run"}, {"sync"}}) {
            for (const bool strict : {false, true}) {
                for (const bool json : {false, true}) {
                    std::vector<std::string> args = base;
                    if (strict) args.push_back("--strict");
                    if (json) args.push_back("--format=json");
                    std::string name = f.name;
                    for (const std::string& arg : args) name += " " + arg;
                    SCOPED_TRACE(name);
                    RunOptions o = options();
                    for (const auto& [key, value] : f.env) o.env[key] = value;
                    const RunResult r = run(args, o);
                    const int status = strict ? 4 : 1;
                    EXPECT_EQ(r.status, status);
                    EXPECT_EQ(r.err.rfind(f.diagnostic, 0), 0u) << r.err;
                    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                    // In text format a failure leaves standard output empty. In JSON format a
                    // document is still written there, and its status field must equal the exit
                    // status.
                    if (!json) {
                        EXPECT_EQ(r.out, "");
                        continue;
                    }
                    EXPECT_EQ(testing_support::report_schema_faults(r.out), "") << r.out;
                    EXPECT_NE(r.out.find("\"status\": " + std::to_string(status)),
                              std::string::npos)
                        << r.out;
                    EXPECT_NE(r.out.find("\"result\": \"failed\""), std::string::npos) << r.out;
                }
            }
        }
    }
    // Drift stays 1 under --strict: only the tool's own failures move.
    builtin("hdl/zz_drift.sv", "only here");
    EXPECT_EQ(run({"check", "--strict"}).status, 1);
}

TEST_F(Program, UnreadableSharedFile) {
    // Gives the run a real drift as well. The read failure must win: expect_failure() wants an
    // empty standard output, so no partial report may appear.
    builtin("hdl/zz_more.sv", "drift after the unreadable file");
    ::chmod((public_root() / "hdl/zel_top.sv").c_str(), 0);
    RunOptions o = options();
    // The loop opens each directory from the public hdl/ up to and including the temporary
    // directory, and stops before its parent. Without that, the other user could fail on a
    // directory instead of on the file with mode 0, and the test would pass or fail for the wrong
    // reason.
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
    // The value reaches the program without a shell in between, so the program itself has to
    // expand the tilde, and no such user exists to give it a home.
    o.env["CVR_ZEL_PUBLIC_ROOT"] = "~no-such-user-zel-sync/cvr-zel";
    expect_failure(run({"check"}, o));
}

TEST_F(Program, FailingSdkRootResolver) {
    // A working directory that no longer exists cannot be searched for the checkout.
    fs::create_directories(t_ / "gone");
    RunOptions o = options();
    // The shell starts here so that "cd gone" resolves. It then removes the directory it stands in
    // and replaces itself with the program, passed as $0, which inherits the vanished working
    // directory. Thanks to exec, the status and output are the program's own.
    o.cwd = t_.path();
    const RunResult r = testing_support::run_program(
        "/bin/sh", {"-c", "cd gone && rmdir ../gone && exec \"$0\" check", ZEL_SYNC_PROGRAM}, o);
    expect_failure(r);
}

TEST_F(Program, BadInputNeitherCrashesNorHangs) {
    // The two links point at each other, and hdl/self points at its own directory, so a walk that
    // followed links without a check would not end. None of them may show up in the report.
    fs::create_symlink("loop_b", public_root() / "loop_a");
    fs::create_symlink("loop_a", public_root() / "loop_b");
    fs::create_symlink(".", public_root() / "hdl/self");
    fs::create_symlink("missing", builtin_root() / "dangling");
    both("hdl/empty.sv", "");
    // The same odd name, empty file and file of zero bytes stand on both sides, so they must
    // compare as equal and add no finding.
    both(std::string("hdl/n\xe4me.sv"), "latin-1 name");
    both("hdl/nul.bin", std::string("\0\0\0", 3));
    // 15 MiB, below the 16 MiB that a descriptor may hold, so it is read and compared rather than
    // refused. The public one is zero bytes followed by bytes that are not valid UTF-8, and must
    // still end in an ordinary finding.
    builtin("ip.yml", std::string(15u << 20, 'y'));  // just under the limit of a descriptor
    pub("ip.yml", std::string(1000, '\0') + "\xff\xfe\n");
    const RunResult r = run({"check"});
    EXPECT_EQ(r.status, 1);
    // The dangling link is named (and nothing else is said).
    EXPECT_EQ(r.err.rfind("zel_sync: warning: " + (builtin_root() / "dangling").string() +
                              " is a symbolic link to missing, which leads to no file",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.out.find("[ip-yml-content] ip.yml"), std::string::npos);
    EXPECT_EQ(r.out.find("[content]"), std::string::npos);
    EXPECT_EQ(r.out.find("dangling"), std::string::npos);
    EXPECT_EQ(r.out.find("loop_"), std::string::npos);
}

// A standard output that cannot take the report (a reader gone, a full device, none at all) is
// one failure line on standard error and status 1, whatever the command and format: never a
// silent end by SIGPIPE, never a report that seems to have gone out.
TEST_F(Program, UnwritableStandardOutputIsOneFailureLine) {
    using testing_support::Output;
    const struct {
        Output output;
        // The error number the failing write is expected to give. It also goes into the content of
        // the new file below, which makes that content different in each round.
        int err;
    } outputs[] = {{Output::reader_gone, EPIPE}, {Output::full, ENOSPC}, {Output::closed, EBADF}};
    // The order matters. Everything before the first plain sync runs while the trees differ, that
    // sync makes them agree, and the commands after it cover the case with nothing to do.
    const std::vector<std::vector<std::string>> commands = {
        {"check"},
        {"check", "--format=json"},
        {"sync", "--dry-run"},
        {"sync", "--dry-run", "--format=json"},
        {"--help"},
        {"check", "-h"},
        {"--version"},
        {"sync"},   // writes, then cannot report what it wrote
        {"sync"},   // nothing to do
        {"check"},  // OK
        {"sync", "--format=json"},
        {"check", "--strict"},  // a skip, with the public tree gone
    };
    for (const auto& [output, err] : outputs) {
        // Brings back drift at the start of each round, since the sync of the round before has
        // made the trees equal.
        builtin("hdl/new.sv", "module new_one; endmodule // " + std::to_string(err) + "\n");
        fs::remove_all(public_root() / ".gone");
        for (const auto& args : commands) {
            std::string name;
            for (const std::string& arg : args) name += arg + " ";
            SCOPED_TRACE(name + std::to_string(err));
            RunOptions o = options();
            o.output = output;
            // Points the public root at a path that was just made sure not to exist, so this run
            // is a skip. Its status is still 4 and not 3, because failing to write the skip line
            // is a failure of the tool.
            if (args.back() == "--strict") o.env["CVR_ZEL_PUBLIC_ROOT"] = (public_root() / ".gone");
            const RunResult r = run(args, o);
            // Under --strict, a failure of the tool has a status of its own.
            EXPECT_EQ(r.status, args.back() == "--strict" ? 4 : 1);
            const std::string line = "zel_sync: operating-system failure: cannot write output: " +
                                     std::string(std::strerror(err)) + "\n";
            // The exact comparison also means that the skip's usual explanation is not printed
            // when the output fails.
            EXPECT_EQ(r.err, line);
        }
        // The first sync had written its files before its report failed, so the public copy must
        // hold this round's content although the command ended with status 1.
        EXPECT_EQ(testing_support::read_file(public_root() / "hdl/new.sv"),
                  testing_support::read_file(builtin_root() / "hdl/new.sv"));
    }
}

// A builtin link that leads to no file is no file of the shared set, and each one where a shared
// file could be is named in a warning (quoted as every name is), by check and by sync alike.
TEST_F(Program, DanglingBuiltinLinksAreWarnings) {
    const fs::path b = builtin_root();
    fs::create_directories(b / "hdl/deep");
    fs::create_directories(b / "sim");
    // Pairs of link and target, with relative targets resolved from the link's own directory.
    // sim/tb.sv and hdl/core.o lead nowhere too but are missing from the expected warnings, since
    // no shared file could be at those paths.
    const std::pair<const char*, const char*> links[] = {
        {"hdl/gone.sv", "missing.sv"},         {"hdl/deep/x.sv", "../nodir/x.sv"},
        {"hdl/esc\x1b.sv", "no\nwhere"},       {"hdl/loop.sv", "loop.sv"},
        {"zz.sv", "/nonexistent/zz.sv"},       {"aa.sv", "hdl/nodir/aa.sv"},
        {"sim/tb.sv", "missing.sv"},           {"hdl/core.o", "missing.o"},
        {"hdl/zel_top_link.sv", "zel_top.sv"},  // leads to a file: a shared file
    };
    for (const auto& [rel, target] : links) fs::create_symlink(target, b / rel);
    // The only dangling link with a public file at its path, and so the only one that causes a
    // finding; the others give warnings alone.
    pub("hdl/gone.sv", "the file the link stood for\n");
    // Has the bytes that the builtin link leads to, so the followed link compares as equal.
    pub("hdl/zel_top_link.sv", "module zel_top; endmodule\n");
    const std::string tail =
        ", which leads to no file: it counts as no file of the shared set (a public file there "
        "is reported missing in builtin, and deleted by a sync)\n";
    const std::string root = b.string();
    // Sorted by path and not in the order of creation: aa.sv comes first and zz.sv last. Link and
    // target are quoted separately, each only when it needs it.
    const std::string warnings =
        "zel_sync: warning: " + root + "/aa.sv is a symbolic link to hdl/nodir/aa.sv" + tail +
        "zel_sync: warning: " + root + "/hdl/deep/x.sv is a symbolic link to ../nodir/x.sv" + tail +
        "zel_sync: warning: \"" + root + "/hdl/esc\\033.sv\" is a symbolic link to \"no\\nwhere\"" +
        tail + "zel_sync: warning: " + root + "/hdl/gone.sv is a symbolic link to missing.sv" +
        tail + "zel_sync: warning: " + root + "/hdl/loop.sv is a symbolic link to loop.sv" + tail +
        "zel_sync: warning: " + root + "/zz.sv is a symbolic link to /nonexistent/zz.sv" + tail;

    RunResult r = run({"check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, drift_header("0.3.0-dev", "0.2.1") + "  [missing-in-builtin] hdl/gone.sv\n" +
                         REFUSAL);
    EXPECT_EQ(r.err, warnings);
    r = run({"sync", "--dry-run"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  [dry-run] delete (extra in public) hdl/gone.sv\n");
    EXPECT_EQ(r.err, warnings);
    r = run({"sync"});
    EXPECT_EQ(r.status, 0);
    // Only the start is compared, as a real sync prints more after its actions; the dry run above
    // is compared in full.
    EXPECT_EQ(r.out.rfind("  delete (extra in public) hdl/gone.sv\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, warnings);
    EXPECT_FALSE(fs::exists(public_root() / "hdl/gone.sv"));
    // The link is still there, and still named, after the trees agree.
    r = run({"check"});
    // Warnings do not affect the status: the deletion has made the trees agree, so check succeeds
    // while still naming all six links.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warnings);
}

}  // namespace

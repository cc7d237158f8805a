// `--format=json` as a CI job reads it: the document of check, dry run and sync on the example
// workspace and on hostile names, parsed by Python's json module and by jq, which must agree.
#include <gtest/gtest.h>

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

// The same summary of a document from both parsers: its head, then one line per finding and
// per action (kind, then the path, or "base64:" and its bytes where it is not UTF-8), then the
// counts. Python also checks that every *_base64 decodes to bytes that are not UTF-8 and whose
// reading is the plain key's.
constexpr const char* PYTHON = R"py(
import base64, json, sys
d = json.load(sys.stdin)
def name(o):
    if "path_base64" in o:
        raw = base64.b64decode(o["path_base64"], validate=True)
        try:
            raw.decode("utf-8")
            sys.exit("path_base64 of a UTF-8 name")
        except UnicodeDecodeError:
            pass
        if raw.decode("utf-8", "replace") != o["path"]:
            sys.exit("path is not the reading of path_base64")
        return "base64:" + o["path_base64"]
    return o["path"]
c = d["counts"]
print(d["schema_version"], d["command"], d["dry_run"] and "dry-run" or "-", d["result"], d["status"])
print("roots", d["builtin_root"] is not None, d["public_root"] is not None)
for f in d["findings"]:
    print("finding", f["kind"], name(f))
for a in d["actions"]:
    print("action", a["kind"], name(a))
print("counts", c["findings"], c["actions"], c["warnings"], c["copy"], c["delete"], c["splice"])
)py";

// jq has to print byte for byte what Python's print() gives, so the booleans are spelled "True"
// and "False" by hand. An absent scalar key reads as null here but raises KeyError in Python, so a
// missing key shows up through Python's exit status.
constexpr const char* JQ = R"jq(
def name: if has("path_base64") then "base64:" + .path_base64 else .path end;
"\(.schema_version) \(.command) \(if .dry_run then "dry-run" else "-" end) \(.result) \(.status)",
"roots \(if .builtin_root == null then "False" else "True" end) \(if .public_root == null then "False" else "True" end)",
(.findings[] | "finding \(.kind) \(name)"),
(.actions[] | "action \(.kind) \(name)"),
(.counts | "counts \(.findings) \(.actions) \(.warnings) \(.copy) \(.delete) \(.splice)")
)jq";

// The summary by Python and by jq, after checking that the document is printable ASCII and
// valid by the schema the repository ships.
std::string summary(const std::string& document) {
    EXPECT_TRUE(std::all_of(document.begin(), document.end(), [](char c) {
        return c == '\n' || (c >= 0x20 && c < 0x7f);
    })) << document;
    EXPECT_EQ(testing_support::report_schema_faults(document), "") << document;
    RunOptions o;
    o.input = document;
    o.env["PYTHONIOENCODING"] = "utf-8";
    const RunResult py = testing_support::run_program("/usr/bin/python3", {"-c", PYTHON}, o);
    EXPECT_EQ(py.status, 0) << py.err << document;
    EXPECT_TRUE(testing_support::have_command("jq")) << "jq is missing (./dev test installs it)";
    const RunResult jq = testing_support::run_program("/usr/bin/jq", {"-r", JQ}, o);
    EXPECT_EQ(jq.status, 0) << jq.err;
    EXPECT_EQ(py.out, jq.out) << "Python and jq read the document differently";
    return py.out;
}

// The parameter is the value of ZEL_SYNC_THREADS, so the expected texts below must hold unchanged
// for one thread and for four. Every test works on its own copy of the workspace, which a sync may
// therefore change.
class Json : public testing::TestWithParam<const char*> {
  protected:
    // Copying a directory into an existing one puts its contents straight below t_, which is where
    // sdk() and pub() look. Without `recursive` the subdirectories would be left out.
    void SetUp() override { fs::copy(EXAMPLE_WORKSPACE, t_.path(), fs::copy_options::recursive); }
    fs::path sdk() const { return t_ / "corvane-sdk"; }
    fs::path builtin() const { return sdk() / "ip/corvane/zel"; }
    fs::path pub() const { return t_ / "cvr-zel"; }
    // An empty `public_root` leaves the variable unset, which is not the same as setting it to "":
    // the public checkout must then be found as the sibling of the SDK checkout.
    RunResult run(const std::vector<std::string>& args, const std::string& public_root = "") const {
        RunOptions o = testing_support::in_dir(
            sdk(), {{"CVR_SDK_ROOT", std::nullopt}, {"ZEL_SYNC_THREADS", GetParam()}});
        o.env["CVR_ZEL_PUBLIC_ROOT"] =
            public_root.empty() ? std::nullopt : std::optional<std::string>(public_root);
        return testing_support::run_program(ZEL_SYNC_PROGRAM, args, o);
    }
    TempDir t_;
};

TEST_P(Json, ExampleWorkspaceCheckDryRunSyncCheck) {
    RunResult r = run({"check", "--format=json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(summary(r.out),
              "1 check - drift 1\n"
              "roots True True\n"
              "finding missing-in-public hdl/zel_axi_bridge.sv\n"
              "finding missing-in-builtin doc/zel_errata.md\n"
              "finding content hdl/zel_trigger.vhd\n"
              "finding ip-yml-content ip.yml\n"
              "counts 4 0 0 0 0 0\n");
    EXPECT_NE(r.out.find("\"versions\": {\n    \"builtin\": \"0.4.0-dev\",\n    \"public\": "
                         "\"0.3.2\"\n  },"),
              std::string::npos)
        << r.out;
    // The SDK checkout beside both roots, for a job that shows paths relative to it.
    EXPECT_NE(
        r.out.find("\n  \"sdk_root\": \"" + sdk().string() + "\",\n  \"builtin_root\": \"" +
                   builtin().string() + "\",\n  \"public_root\": \"" + pub().string() + "\",\n"),
        std::string::npos)
        << r.out;

    // The schema holds the document to its layout: each of these changes breaks it.
    const struct {
        const char* name;
        std::string from, to;
    } breaks[] = {
        {"a status of no run", "\"status\": 1,", "\"status\": 2,"},
        {"a result that does not fit the status", "\"result\": \"drift\"", "\"result\": \"ok\""},
        {"a key gone", "\"sdk_root\": ", "\"sdk_checkout\": "},
        {"a key of no layout", "\"strict\": false,", "\"strict\": false, \"extra\": 0,"},
        {"a kind of no finding", "\"kind\": \"content\"", "\"kind\": \"contents\""},
        {"an action in a check", "\"actions\": []",
         "\"actions\": [{\"kind\": \"copy\", \"path\": \"x\"}]"},
        {"a count gone", "\"splice\": 0,", ""},
        {"bytes that are no base64", "\"detail\": \"\"",
         "\"detail\": \"\", \"path_base64\": \"%%\""},
    };
    for (const auto& b : breaks) {
        SCOPED_TRACE(b.name);
        std::string broken = r.out;
        const size_t at = broken.find(b.from);
        ASSERT_NE(at, std::string::npos);
        broken.replace(at, b.from.size(), b.to);
        EXPECT_NE(testing_support::report_schema_faults(broken), "") << broken;
    }
    const std::string actions =
        "action copy hdl/zel_axi_bridge.sv\n"
        "action copy hdl/zel_trigger.vhd\n"
        "action splice ip.yml\n"
        "action delete doc/zel_errata.md\n"
        "counts 0 4 0 2 1 1\n";
    // --dry-run and --format in either order, and --format's value as a word of its own.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"sync", "--dry-run", "--format=json"}, {"sync", "--format", "json", "--dry-run"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(summary(r.out), "1 sync dry-run planned 0\nroots True True\n" + actions);
    }
    r = run({"sync", "--format=json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(summary(r.out), "1 sync - synced 0\nroots True True\n" + actions);
    r = run({"check", "--format=json", "--strict"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(summary(r.out), "1 check - ok 0\nroots True True\ncounts 0 0 0 0 0 0\n");
    r = run({"sync", "--format=json"});
    EXPECT_EQ(summary(r.out), "1 sync - nothing-to-do 0\nroots True True\ncounts 0 0 0 0 0 0\n");
    // The text form is what it was without the option.
    EXPECT_EQ(run({"sync", "--format=text"}).out,
              "ZEL sync: nothing to do — trees already identical.\n");
}

// A control character and bytes that are not UTF-8, in a finding and in an action.
TEST_P(Json, HostileNamesKeepTheirBytes) {
    // A \x escape takes in every hex digit that follows it. Here a backslash, "." and "[" end the
    // escapes; a name with a digit or a letter from a to f in that place would need the literal
    // split.
    testing_support::write_file(builtin() / "hdl/\xff\xfe.sv", "x");
    testing_support::write_file(builtin() / "hdl/a\x1b[31m\tb.sv", "y");
    RunResult r = run({"check", "--format=json"});
    // The two new files add to the four findings of the plain workspace, which makes six. The name
    // that is not UTF-8 has nine bytes, hence twelve base64 characters and no padding.
    EXPECT_EQ(r.status, 1);
    // Path order is by byte: 0xff after every ASCII name.
    EXPECT_EQ(summary(r.out),
              "1 check - drift 1\n"
              "roots True True\n"
              "finding missing-in-public hdl/a\x1b[31m\tb.sv\n"
              "finding missing-in-public hdl/zel_axi_bridge.sv\n"
              "finding missing-in-public base64:aGRsL//+LnN2\n"
              "finding missing-in-builtin doc/zel_errata.md\n"
              "finding content hdl/zel_trigger.vhd\n"
              "finding ip-yml-content ip.yml\n"
              "counts 6 0 0 0 0 0\n");
    EXPECT_NE(r.out.find("\"path\": \"hdl/a\\u001b[31m\\tb.sv\""), std::string::npos) << r.out;
    // Each of the two bad bytes becomes a replacement character of its own, which is also how
    // Python's "replace" reads them in the summary's check.
    EXPECT_NE(r.out.find("\"path\": \"hdl/\\ufffd\\ufffd.sv\",\n      \"path_base64\": "
                         "\"aGRsL//+LnN2\""),
              std::string::npos)
        << r.out;
    r = run({"sync", "--format=json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(summary(r.out),
              "1 sync - synced 0\n"
              "roots True True\n"
              "action copy hdl/a\x1b[31m\tb.sv\n"
              "action copy hdl/zel_axi_bridge.sv\n"
              "action copy hdl/zel_trigger.vhd\n"
              "action copy base64:aGRsL//+LnN2\n"
              "action splice ip.yml\n"
              "action delete doc/zel_errata.md\n"
              "counts 0 6 0 4 1 1\n");
    // The copy carries the original two bytes in its name, not the replacement characters shown
    // under "path".
    EXPECT_EQ(testing_support::read_file(pub() / "hdl/\xff\xfe.sv"), "x");
}

// A dangling builtin link is among the warnings, counted, and the public file it stood for is
// a finding and a delete as in the text form; standard error says what it says there.
TEST_P(Json, DanglingBuiltinLinksAreWarnings) {
    fs::create_symlink("zel_gone.vhd", builtin() / "hdl/zel_old.vhd");
    testing_support::write_file(pub() / "hdl/zel_old.vhd", "-- once a file\n");
    const std::string warning = (builtin() / "hdl/zel_old.vhd").string() +
                                " is a symbolic link to zel_gone.vhd, which leads to no file: it "
                                "counts as no file of the shared set (a public file there is "
                                "reported missing in builtin, and deleted by a sync)";
    const std::string listed = "\"warnings\": [\n    \"" + warning + "\"\n  ],";
    RunResult r = run({"check", "--format=json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zel_sync: warning: " + warning + "\n");
    EXPECT_NE(r.out.find(listed), std::string::npos) << r.out;
    EXPECT_NE(summary(r.out).find("finding missing-in-builtin hdl/zel_old.vhd\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\"warnings\": 1,"), std::string::npos) << r.out;
    r = run({"sync", "--dry-run", "--format=json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "zel_sync: warning: " + warning + "\n");
    EXPECT_NE(r.out.find(listed), std::string::npos) << r.out;
    EXPECT_NE(summary(r.out).find("action delete hdl/zel_old.vhd\n"), std::string::npos);
}

// A skip under --strict, a failure and a rejected command line.
TEST_P(Json, SkipFailureAndRejection) {
    RunResult r = run({"check", "--strict", "--format=json"}, "/nonexistent");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err,
              "zel_sync: CVR_ZEL_PUBLIC_ROOT=/nonexistent: no ip.yml there (No such file or "
              "directory)\n");
    EXPECT_EQ(summary(r.out), "1 check - skipped 3\nroots True False\ncounts 0 0 0 0 0 0\n");
    EXPECT_NE(r.out.find(R"js("skip": {
    "line": "ZEL drift gate: SKIPPED (loudly) \u2014 sibling tree(s) absent: public cvr-zel checkout ($CVR_ZEL_PUBLIC_ROOT or sibling)",
    "absent": [
      "public"
    ],
    "reasons": [
      {
        "tree": "public",
        "place": "/nonexistent",
        "reason": "CVR_ZEL_PUBLIC_ROOT=/nonexistent: no ip.yml there (No such file or directory)"
      }
    ]
  },)js"),
              std::string::npos)
        << r.out;

    // A failure: the document with its kind and message, and the diagnostic line as ever.
    const std::string overlap = (t_ / "corvane-sdk/ip/corvane/zel").string();
    r = run({"sync", "--format=json"}, overlap + "/hdl/..");
    EXPECT_EQ(r.status, 1);
    const std::string message = "refusing to work on trees that contain each other: builtin " +
                                overlap + " and public " + overlap +
                                "/hdl/.. are the same directory";
    EXPECT_EQ(r.err, "zel_sync: value failure: " + message + "\n");
    EXPECT_EQ(summary(r.out), "1 sync - failed 1\nroots True True\ncounts 0 0 0 0 0 0\n");
    EXPECT_NE(r.out.find("\"failure\": {\n    \"kind\": \"value failure\",\n    \"message\": \"" +
                         message + "\"\n  }\n}\n"),
              std::string::npos)
        << r.out;

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"check", "--format=xml"},
                                               {"check", "--format"},
                                               {"check", "--format", "--strict"},
                                               {"check", "--format="},
                                               {"check", "--format=JSON"},
                                               {"--format=json", "check"},
                                               {"check", "--format=json", "--dry-run"}}) {
        SCOPED_TRACE(args.back());
        r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("usage: zel_sync", 0), 0u) << r.err;
    }
    r = run({"check", "--format=jsn"});
    EXPECT_EQ(r.err,
              "usage: zel_sync check [-h] [--strict] [--format {text,json}] [--diff]\nzel_sync: "
              "error: argument --format: invalid choice: 'jsn' (choose from text, json); did you "
              "mean 'json'?\n");
}

INSTANTIATE_TEST_SUITE_P(Threads, Json, testing::Values("1", "4"));

}  // namespace

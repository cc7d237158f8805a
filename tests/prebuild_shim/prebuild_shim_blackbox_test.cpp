// prebuild_shim run as Makefiles run it, on a project whose hooks record what they saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/version.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testing_support::read_file;
using testing_support::run_program;
using testing_support::TempDir;
namespace fs = std::filesystem;

testing_support::RunOptions in(const fs::path& dir) {
    testing_support::RunOptions options;
    options.cwd = dir;
    return options;
}

// Each stage's hook writes the stage, its arguments and its working directory to <stage>.out.
constexpr const char* PROJECT_YML =
    "name: demo\n"
    "hooks:\n"
    "  pre_build:\n"
    "    - printf '%s\\n' \"$CVR_HOOK_STAGE\" \"$@\" > pre_build.out; pwd >> pre_build.out\n"
    "  post_build: printf '%s\\n' \"$CVR_HOOK_STAGE\" \"$@\" > post_build.out; pwd >> "
    "post_build.out\n";

class PrebuildShimProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        project_.write("project.yml", PROJECT_YML);
        fs::create_directories(project_ / "sw/app");
    }
    [[nodiscard]] std::string out(const char* stage) const {
        const fs::path file = project_ / (std::string(stage) + ".out");
        return fs::exists(file) ? read_file(file) : std::string("(not run)");
    }
    TempDir project_;
};

TEST_F(PrebuildShimProgram, RunsTheChosenStageWithTheCallersArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* pre_build;  // stage and arguments seen by the pre_build hook
        const char* post_build;
    };
    const Case cases[] = {
        {"no arguments", {}, "pre_build\n", "(not run)"},
        {"a and b", {"a", "b"}, "pre_build\na\nb\n", "(not run)"},
        {"explicit stage among the arguments",
         {"x", "--stage", "post_build"},
         "(not run)",
         "post_build\nx\n"},
        {"joined form: the caller's later stage wins",
         {"--stage=post_build"},
         "(not run)",
         "post_build\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(project_ / "pre_build.out");
        fs::remove(project_ / "post_build.out");
        // Started from a subdirectory: the hooks still run from the project root.
        const auto r = run_program(PREBUILD_SHIM, c.args, in(project_ / "sw/app"));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        // What ran also printed its working directory last.
        const auto ran_in_root = [&](const std::string& seen) {
            return seen == "(not run)" ? seen : seen + project_.path().string() + "\n";
        };
        EXPECT_EQ(out("pre_build"), ran_in_root(c.pre_build));
        EXPECT_EQ(out("post_build"), ran_in_root(c.post_build));
    }
}

TEST_F(PrebuildShimProgram, EndsWithTheStatusOfTheFirstFailingHookAndRunsNoMore) {
    struct Case {
        const char* name;
        const char* yml;
        const char* err;
        int status;
        bool ran;  // whether the second hook ran
    };
    const Case cases[] = {
        {"all hooks succeed", "hooks:\n  pre_build: ['true', 'touch ran']\n", "", 0, true},
        {"status 3 stops the stage", "hooks:\n  pre_build: ['exit 3', 'touch ran']\n",
         "hook_runner: pre_build hook failed with status 3: exit 3\n", 3, false},
        {"no hooks for the stage", "hooks:\n  post_build: ['touch ran']\n", "", 0, false},
        {"no hooks at all", "name: demo\n", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(project_ / "ran");
        project_.write("project.yml", c.yml);
        const auto r = run_program(PREBUILD_SHIM, {}, in(project_.path()));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(fs::exists(project_ / "ran"), c.ran);
    }
}

TEST_F(PrebuildShimProgram, ReportsRefusedCommandLinesAndMissingProjectsOnStandardError) {
    const auto refused = run_program(PREBUILD_SHIM, {"--stage"}, in(project_.path()));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "hook_runner: --stage needs a stage name\n");

    TempDir elsewhere;
    const auto missing = run_program(PREBUILD_SHIM, {}, in(elsewhere.path()));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("prebuild_shim: file-not-found failure: ", 0), 0u) << missing.err;
}

// --help and --version, each the only argument, are answered by the wrapper itself: no project
// is read (there is none here) and no hook runs. With anything beside them they are the hooks'.
TEST_F(PrebuildShimProgram, AnswersHelpAndVersionAloneAndPassesThemOnOtherwise) {
    TempDir elsewhere;
    const auto help = run_program(PREBUILD_SHIM, {"--help"}, in(elsewhere.path()));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: prebuild_shim ", 0), 0U) << help.out;
    EXPECT_NE(help.out.find("\n  --version "), std::string::npos) << help.out;

    const auto version = run_program(PREBUILD_SHIM, {"--version"}, in(elsewhere.path()));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out, "prebuild_shim " + std::string(support::VERSION) + "\n");
    EXPECT_TRUE(
        std::regex_match(version.out, std::regex("prebuild_shim [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help", "x"}, std::vector<std::string>{"x", "--version"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto passed = run_program(PREBUILD_SHIM, args, in(project_.path()));
        EXPECT_EQ(passed.status, 0);
        EXPECT_EQ(passed.out, "");
        EXPECT_EQ(out("pre_build"), "pre_build\n" + args[0] + "\n" + args[1] + "\n" +
                                        project_.path().string() + "\n");
    }
}

// A stage that is neither one the kit knows nor one the project declares, but close to one,
// gets a hint; it still runs no hook and ends with 0, as any stage without hooks does.
TEST_F(PrebuildShimProgram, AStageCloseToAKnownOneGetsAHint) {
    project_.write("project.yml", "hooks:\n  deploy: touch deployed\n");
    const std::pair<const char*, const char*> cases[] = {
        {"post_biuld", "warning: unknown stage 'post_biuld'; did you mean 'post_build'?\n"},
        {"deplyo", "warning: unknown stage 'deplyo'; did you mean 'deploy'?\n"},
        {"release", ""},
        {"post_build", ""},
    };
    for (const auto& [stage, err] : cases) {
        SCOPED_TRACE(stage);
        const auto r = run_program(PREBUILD_SHIM, {"--stage", stage}, in(project_.path()));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, err);
    }
    EXPECT_FALSE(fs::exists(project_ / "deployed"));
}

}  // namespace

#pragma once
// A copy of the example project beside a kit tree of its own (mmap_locator at its place in the
// package tree, the loader plug-in two levels above it, as installed), and the three programs
// that read the project's YAML files, each run in the project as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace kit_project {

namespace fs = std::filesystem;

// The first message of `cvr linux mmap`, printed before the memory map is read (as it reaches a
// pipe: no colours, the map symbol in its ASCII form).
inline const std::string CVR_FIRST =
    "*  Generating Vivado address-map TCL from YAML...\n"
    "   YAML:   sw/linux/system_memory_map.yml\n"
    "   Output: sw/linux/gen/update_address_map.tcl\n";

// One diagnostic as the programs write it: "<file>:<place>: error: <message>" (or "warning:"),
// the source line, and the caret under `column` (from 1), when a source line is given.
inline std::string diagnostic(const fs::path& file, int line, int column,
                              const std::string& message, const std::string& source,
                              const char* severity = "error") {
    return file.string() + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
           severity + ": " + message + "\n" + source + "\n" +
           std::string(static_cast<size_t>(column - 1), ' ') + "^\n";
}

// A pre_build hook that leaves hook_ran() behind, to show whether a file's hooks ran.
inline const std::string RECORDING_HOOK = "hooks:\n  pre_build: [touch ran]\n";

struct ProgramRun {
    std::string program;
    testing_support::RunResult result;
};

class KitProject : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy(EXAMPLE_PROJECT, proj(), fs::copy_options::recursive);
        fs::create_directories(locator().parent_path());
        fs::copy_file(MMAP_LOCATOR, locator());
        fs::copy_file(PROJECT_CONFIG_PLUGIN, tmp_ / "kit/sdk/project_config.so");
    }

    [[nodiscard]] fs::path proj() const { return tmp_ / "proj"; }
    [[nodiscard]] fs::path locator() const {
        return tmp_ / "kit/sdk/generators/linux/mmap_locator";
    }
    [[nodiscard]] fs::path project_file() const { return proj() / "project.yml"; }
    [[nodiscard]] fs::path memory_map() const { return proj() / "sw/linux/system_memory_map.yml"; }
    [[nodiscard]] fs::path script() const { return proj() / "sw/linux/gen/update_address_map.tcl"; }
    // The file that the hook of RECORDING_HOOK writes.
    [[nodiscard]] fs::path hook_ran() const { return proj() / "ran"; }

    // mmap_locator, `cvr linux mmap` and prebuild_shim, each run in `options.cwd` (the project
    // when unset), through `/bin/sh -c "<prefix> exec ..."` when `shell_prefix` is given.
    [[nodiscard]] std::vector<ProgramRun> run_all(testing_support::RunOptions options = {},
                                                  const std::string& shell_prefix = "") const {
        if (!options.cwd) options.cwd = proj();
        options.env.emplace("NO_COLOR", std::nullopt);
        const auto run = [&](const fs::path& program, std::vector<std::string> args) {
            if (shell_prefix.empty()) return testing_support::run_program(program, args, options);
            std::string script = shell_prefix + " exec \"$0\"";
            for (size_t i = 1; i <= args.size(); ++i) script += " \"$" + std::to_string(i) + "\"";
            args.insert(args.begin(), program.string());
            args.insert(args.begin(), script);
            args.insert(args.begin(), "-c");
            return testing_support::run_program("/bin/sh", args, options);
        };
        return {{"mmap_locator", run(locator(), {})},
                {"cvr", run(CVR, {"linux", "mmap"})},
                {"prebuild_shim", run(PREBUILD_SHIM, {})}};
    }

    testing_support::TempDir tmp_;
};

// A refusal: a non-zero status, nothing on standard output (for cvr: its first message at most,
// which it prints before it reads the memory map) and exactly one diagnostic on standard error
// that begins as `start` says.
inline void expect_refused(const ProgramRun& run, const std::string& start,
                           const std::string& allowed_out = "") {
    SCOPED_TRACE(run.program);
    const testing_support::RunResult& r = run.result;
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, run.program == "cvr" ? allowed_out : "");
    // `start` names the failure's kind and, for a place in a file, the place ("parse failure:
    // <file>:<line>:<column>: ..."). A failure with a place is written as compilers write it:
    // "<file>:<line>:<column>: error: ...", then the source line and the caret; one without is
    // the one line "<program>: <kind>: <message>".
    static const std::regex kind_and_place("^[a-z-]+ failure: (.*?:[0-9]+:[0-9]+: )");
    if (std::regex_search(start, kind_and_place)) {
        const std::string want = std::regex_replace(
            start, kind_and_place, "$1error: ", std::regex_constants::format_first_only);
        EXPECT_EQ(r.err.rfind(want, 0), 0U) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    } else {
        EXPECT_EQ(r.err.rfind(run.program + ": " + start, 0), 0U) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace kit_project

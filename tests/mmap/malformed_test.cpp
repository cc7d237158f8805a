// Broken, hostile or impossible configuration files as a user meets them through the programs
// that read them: mmap_locator (as the Makefiles run it, from a kit tree of its own), `cvr linux
// mmap` and prebuild_shim. A malformed file is one diagnostic naming file, line and column (with
// its source line and a caret), a non-zero status and nothing on standard output; a file that is no
// regular file fails at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using testing_support::RunResult;
using testing_support::TempDir;

class MalformedConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::copy(EXAMPLE_PROJECT, proj(), fs::copy_options::recursive);
        const fs::path kit = tmp_ / "kit/sdk";
        fs::create_directories(kit / "generators/linux");
        fs::copy_file(MMAP_LOCATOR, locator());
        fs::copy_file(PROJECT_CONFIG_PLUGIN, kit / "project_config.so");
    }
    fs::path proj() const { return tmp_ / "proj"; }
    fs::path locator() const { return tmp_ / "kit/sdk/generators/linux/mmap_locator"; }

    // The three programs, each run in the project.
    std::vector<std::pair<std::string, RunResult>> run_all() const {
        const auto in = testing_support::in_dir(proj(), {{"NO_COLOR", std::nullopt}});
        return {{"mmap_locator", testing_support::run_program(locator(), {}, in)},
                {"cvr", testing_support::run_program(CVR, {"linux", "mmap"}, in)},
                {"prebuild_shim", testing_support::run_program(PREBUILD_SHIM, {}, in)}};
    }
    TempDir tmp_;
};

// The typos that a lax reader read as other values.
TEST_F(MalformedConfig, TyposAreRefusedWithTheirPlaceByEveryProgram) {
    struct Case {
        const char* text;
        const char* place;
    };
    const Case cases[] = {
        {"memory_map: \"hw/map.yml\nhooks:\n  pre_build: [\"touch ran\"]\n", ":1:13: "},
        {"memory_map: hw/map.yml\ntop2\n", ":2:1: "},
        {"memory_map: \"hw/map.yml\"# note\n", ":1:25: "},
        {"hooks:\n  pre_build: [a,\nb,\nc]\n", ":3:1: "},
        {"memory_map: hw/map.yml\n...\ntext\n", ":3:1: a second document"},
        {"memory_map: hw/map.yml\n---\nmemory_map: other.yml\n", ":2:1: a second document"},
        {"memory_map: \"hw/map.yml\n\tx\"\n", ":2:1: "},
        {"memory_map: a.yml\nmemory_map: b.yml\n", ":2:1: duplicate key 'memory_map'"},
        {"hooks:\n  pre_build: a\n  pre_build: b\n", ":3:3: duplicate key 'pre_build'"},
        {"memory_map: \"caf\xe9.yml\"\n", ":1:17: invalid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing_support::write_file(proj() / "project.yml", c.text);
        // Written as compilers write it: the place, "error: ", the problem, then the source line
        // and the caret.
        const std::string place = c.place;
        const size_t problem = place.find(": ") + 2;
        const std::string want = (proj() / "project.yml").string() + place.substr(0, problem) +
                                 "error: " + place.substr(problem);
        for (const auto& [program, r] : run_all()) {
            SCOPED_TRACE(program);
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(want, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
        }
        EXPECT_FALSE(fs::exists(proj() / "ran"));
        EXPECT_FALSE(fs::exists(proj() / "sw/linux/gen/update_address_map.tcl"));
    }
}

// An alias bomb and nesting that would exhaust the stack: refused quickly, through the programs.
TEST_F(MalformedConfig, AliasBombAndDeepNestingAreRefused) {
    std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 12; ++i) {
        bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 9; ++j) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
        bomb += "]\n";
    }
    const std::pair<std::string, std::string> cases[] = {
        {bomb, "more than 1000000 values or 64 MiB of text (aliases expanded)"},
        {"memory_map: " + std::string(100000, '[') + std::string(100000, ']') + "\n",
         ":1:140: error: nesting deeper than 128 levels"},
    };
    for (const auto& [text, want] : cases) {
        testing_support::write_file(proj() / "project.yml", text);
        for (const auto& [program, r] : run_all()) {
            SCOPED_TRACE(program);
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
        }
    }
}

// A target configuration or memory map that is a FIFO or a directory fails at once as an
// operating-system failure: mmap_locator stays silent by its rule, the others report it.
TEST_F(MalformedConfig, FifoAndDirectoryFailAtOnceAsOperatingSystemFailures) {
    ASSERT_EQ(::mkfifo((proj() / "fifo").c_str(), 0600), 0);
    const std::pair<std::string, const char*> targets[] = {
        {(proj() / "fifo").string(), "Invalid argument"},
        {(proj() / "targets").string(), "Is a directory"}};
    for (const auto& [target, error] : targets) {
        SCOPED_TRACE(target);
        testing_support::write_file(proj() / "project.yml", "target_config: " + target + "\n");
        for (const auto& [program, r] : run_all()) {
            SCOPED_TRACE(program);
            EXPECT_EQ(r.out, "");
            if (program == "mmap_locator") {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_NE(r.status, 0);
                EXPECT_EQ(r.err, program + ": operating-system failure: " + target +
                                     " is not a regular file: " + error + "\n");
            }
        }
    }
    fs::remove(proj() / "project.yml");
    const fs::path map = proj() / "sw/linux/system_memory_map.yml";
    fs::remove(map);
    ASSERT_EQ(::mkfifo(map.c_str(), 0600), 0);
    const RunResult r = run_all()[1].second;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cvr: operating-system failure: memory map " + map.string() +
                         " is not a regular file: Invalid argument\n");
}

}  // namespace

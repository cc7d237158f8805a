// The example embedded-Linux project's Makefile runs the pre-build hooks and the memory-map
// locator, found on PATH as a build machine would have them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(ExampleProjectMakefile, RunsPrebuildHooksAndLocatesTheMemoryMap) {
    if (!testing_support::have_command("make")) GTEST_SKIP() << "make is not installed";
    testing_support::TempDir tmp;
    const fs::path proj = tmp / "kr260";
    fs::copy(EXAMPLE_PROJECT, proj, fs::copy_options::recursive);
    fs::remove_all(proj / "sw/linux/gen");

    testing_support::RunOptions options;
    options.cwd = proj / "sw/linux";
    options.env["PATH"] = fs::path(PREBUILD_SHIM).parent_path().string() + ":" +
                          fs::path(MMAP_LOCATOR).parent_path().string() + ":/usr/bin:/bin";
    const auto r = testing_support::run_program(
        "/bin/sh", {"-c", "exec make -s prebuild memory-map"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, (proj / "sw/linux/system_memory_map.yml").string() + "\n");
    // The hooks ran from the project root, although make ran in sw/linux.
    ASSERT_TRUE(fs::exists(proj / "sw/linux/gen/build_stamp.txt"));
    EXPECT_THAT(testing_support::read_file(proj / "sw/linux/gen/build_stamp.txt"),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\n"));
}

TEST(ExampleProjectMakefile, AFailingHookFailsTheMakeTarget) {
    if (!testing_support::have_command("make")) GTEST_SKIP() << "make is not installed";
    testing_support::TempDir tmp;
    const fs::path proj = tmp / "kr260";
    fs::copy(EXAMPLE_PROJECT, proj, fs::copy_options::recursive);
    std::string yml = testing_support::read_file(proj / "project.yml");
    yml += "    - exit 3\n";  // a third pre_build hook
    testing_support::write_file(proj / "project.yml", yml);

    testing_support::RunOptions options;
    options.cwd = proj / "sw/linux";
    options.env["PATH"] = fs::path(PREBUILD_SHIM).parent_path().string() + ":" +
                          fs::path(MMAP_LOCATOR).parent_path().string() + ":/usr/bin:/bin";
    const auto r =
        testing_support::run_program("/bin/sh", {"-c", "exec make -s prebuild"}, options);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err,
                ::testing::HasSubstr("hook_runner: pre_build hook failed with status 3: exit 3\n"));
}

}  // namespace

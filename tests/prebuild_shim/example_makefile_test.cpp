// The example embedded-Linux project's Makefile runs the pre-build hooks, the memory-map locator
// and the address-map step, found on PATH as a build machine would have them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The programs of this build first on PATH, make run in the Makefile's own directory.
testing_support::RunOptions in_makefile_dir(const fs::path& proj) {
    testing_support::RunOptions options;
    options.cwd = proj / "sw/linux";
    options.env["PATH"] = fs::path(PREBUILD_SHIM).parent_path().string() + ":" +
                          fs::path(MMAP_LOCATOR).parent_path().string() + ":" +
                          fs::path(CVR).parent_path().string() + ":/usr/bin:/bin";
    return options;
}

TEST(ExampleProjectMakefile, RunsPrebuildHooksAndLocatesTheMemoryMap) {
    if (!testing_support::have_command("make")) GTEST_SKIP() << "make is not installed";
    testing_support::TempDir tmp;
    const fs::path proj = tmp / "kr260";
    fs::copy(EXAMPLE_PROJECT, proj, fs::copy_options::recursive);
    fs::remove_all(proj / "sw/linux/gen");

    const auto r = testing_support::run_program(
        "/bin/sh", {"-c", "exec make -s prebuild memory-map"}, in_makefile_dir(proj));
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

    const auto r = testing_support::run_program("/bin/sh", {"-c", "exec make -s prebuild"},
                                                in_makefile_dir(proj));
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err,
                ::testing::HasSubstr("hook_runner: pre_build hook failed with status 3: exit 3\n"));
}

// memory_map is taken from the project root, where the Makefile runs the locator, although make
// itself runs in sw/linux: the example's own commented value, and a map elsewhere in the project.
TEST(ExampleProjectMakefile, MemoryMapSetInProjectYmlIsFoundFromTheProjectRoot) {
    if (!testing_support::have_command("make")) GTEST_SKIP() << "make is not installed";
    struct Case {
        std::string memory_map;
    };
    for (const Case& c : {Case{"sw/linux/system_memory_map.yml"}, Case{"hw/board_map.yml"}}) {
        SCOPED_TRACE(c.memory_map);
        testing_support::TempDir tmp;
        const fs::path proj =
            tmp / "kr260's";  // a quote in the path (make itself cannot take spaces)
        fs::copy(EXAMPLE_PROJECT, proj, fs::copy_options::recursive);
        fs::remove_all(proj / "sw/linux/gen");
        std::string yml = testing_support::read_file(proj / "project.yml");
        const std::string commented = "# memory_map: sw/linux/system_memory_map.yml\n";
        ASSERT_NE(yml.find(commented), std::string::npos);
        yml.replace(yml.find(commented), commented.size(), "memory_map: " + c.memory_map + "\n");
        testing_support::write_file(proj / "project.yml", yml);
        fs::create_directories((proj / c.memory_map).parent_path());
        if (!fs::exists(proj / c.memory_map))
            fs::rename(proj / "sw/linux/system_memory_map.yml", proj / c.memory_map);

        const auto r = testing_support::run_program(
            "/bin/sh", {"-c", "exec make -s memory-map address-map"}, in_makefile_dir(proj));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, ::testing::StartsWith((proj / c.memory_map).string() + "\n"));
        EXPECT_THAT(r.out, ::testing::HasSubstr("sw/linux/gen/update_address_map.tcl"));
        EXPECT_TRUE(fs::is_regular_file(proj / "sw/linux/gen/update_address_map.tcl"));
        EXPECT_FALSE(fs::exists(proj / "sw/linux/sw"));
    }
}

}  // namespace

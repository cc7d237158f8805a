#include "kit/memory_map/paths.hpp"

#include <gtest/gtest.h>

#include "kit/project_config/project_config.hpp"
#include "support/failures.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown.hpp"

namespace fs = std::filesystem;

namespace kit::memory_map {
namespace {

TEST(ResolveMemoryMapYml, TheConfiguredMapOrTheDefaultPlace) {
    struct Case {
        const char* name;
        const char* project_yml;  // nullptr: no project.yml at all
        const char* want;         // relative to the project root
    };
    const Case cases[] = {
        {"no project.yml", nullptr, "sw/linux/system_memory_map.yml"},
        {"key missing", "name: demo\n", "sw/linux/system_memory_map.yml"},
        {"empty", "memory_map: ''\n", "sw/linux/system_memory_map.yml"},
        {"null", "memory_map: ~\n", "sw/linux/system_memory_map.yml"},
        {"relative", "memory_map: hw/./map.yml\n", "hw/map.yml"},
        {"from the target", "target_config: t.yml\n", "board/m.yml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir t;
        const fs::path root = t / "proj";
        fs::create_directories(root);
        // The search for project.yml goes up from the root; above the temporary tree it must
        // find none, or the case without one would read a stranger's.
        ASSERT_FALSE(project_config::find_project_file(t.path().parent_path()));
        if (c.project_yml) testing_support::write_file(root / "project.yml", c.project_yml);
        testing_support::write_file(root / "t.yml", "memory_map: board/m.yml\n");
        EXPECT_EQ(resolve_memory_map_yml(root), root / c.want);
    }
}

TEST(ResolveMemoryMapYml, ABrokenConfigurationIsReported) {
    testing_support::TempDir t;
    testing_support::write_file(t / "project.yml", "memory_map: [a.yml]\n");
    const std::string file = (t / "project.yml").string();
    using testing_support::what_of;
    EXPECT_EQ(what_of<support::WrongType>([&] { (void)resolve_memory_map_yml(t.path()); }),
              file + ":1:13: error: 'memory_map' must be a text (a path), not a list");
    testing_support::write_file(t / "project.yml", "memory_map: [unclosed\n");
    EXPECT_EQ(what_of<support::ParseFailure>([&] { (void)resolve_memory_map_yml(t.path()); }),
              file + ":2:1: error: the file ends inside the '[' at 1:13 (its ']' is missing)");
    // The memory map is a file of the project: one outside is refused at its place.
    testing_support::write_file(t / "project.yml", "name: x\nmemory_map: ../m.yml\n");
    EXPECT_EQ(what_of<support::ValueError>([&] { (void)resolve_memory_map_yml(t.path()); }),
              file + ":2:13: error: 'memory_map' names " +
                  (t.path().parent_path() / "m.yml").string() +
                  ", which lies outside the project root " + t.path().string() +
                  " (the memory map must lie in the project)");
}

TEST(ResolveGenDir, IsTheDefaultPlace) {
    EXPECT_EQ(resolve_gen_dir("/p/q"), fs::path("/p/q/sw/linux/gen"));
}

}  // namespace
}  // namespace kit::memory_map

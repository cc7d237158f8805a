#include "kit/memory_map/paths.hpp"

#include <gtest/gtest.h>

#include "kit/project_config/project_config.hpp"
#include "support/failures.hpp"
#include "tests/support/temp_dir.hpp"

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
    EXPECT_THROW((void)resolve_memory_map_yml(t.path()), support::WrongType);
    testing_support::write_file(t / "project.yml", "memory_map: [unclosed\n");
    EXPECT_THROW((void)resolve_memory_map_yml(t.path()), support::ParseFailure);
}

TEST(ResolveGenDir, IsTheDefaultPlace) {
    EXPECT_EQ(resolve_gen_dir("/p/q"), fs::path("/p/q/sw/linux/gen"));
}

}  // namespace
}  // namespace kit::memory_map

/*
 * Tests how the locator derives its package root from the program path, and how that root enters
 * the component search path. The root cases are pure path arithmetic on names with a slash,
 * followed by one bare name that is resolved through the running executable.
 */
#include "sdk/generators/linux/mmap_locator.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "kit/components.hpp"

namespace sdk::generators::linux_::mmap_locator {
namespace {

TEST(SdkRootTest, IsTwoLevelsAboveTheProgramsDirectory) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string program;
        std::string root;
    };
    // "/mmap_locator" lies in "/", and ".." cannot climb above that, so the root stays "/". The
    // relative case contains a slash, so it is taken from the working directory and not from the
    // executable.
    const Case cases[] = {
        {"/opt/kit/sdk/generators/linux/mmap_locator", "/opt/kit/sdk"},
        {"/opt//kit/./sdk/generators/linux/../linux/mmap_locator", "/opt/kit/sdk"},
        {"/mmap_locator", "/"},
        {"sdk/generators/linux/mmap_locator", cwd + "/sdk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(detail::sdk_root(c.program), c.root);
    }
    // A bare name is the running executable (this test binary), wherever PATH found it.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // The first parent_path() drops the file name, the other two stand for the two ".." steps.
    EXPECT_EQ(detail::sdk_root("mmap_locator"),
              self.parent_path().parent_path().parent_path().string());
}

TEST(SearchPathTest, RootGoesFirstUnlessAlreadyAnywhere) {
    // A reference to the shared path, whereas `saved` is a copy; the last line needs that copy to
    // undo the assignments.
    auto& path = kit::components::search_path();
    const auto saved = path;
    path = {"/a", "/kit/sdk", "/b"};
    detail::add_to_search_path("/kit/sdk");
    EXPECT_EQ(path, (std::vector<std::string>{"/a", "/kit/sdk", "/b"}));
    detail::add_to_search_path("/kit/sdk/");  // compared as text: another entry
    EXPECT_EQ(path, (std::vector<std::string>{"/kit/sdk/", "/a", "/kit/sdk", "/b"}));
    path = saved;
}

}  // namespace
}  // namespace sdk::generators::linux_::mmap_locator

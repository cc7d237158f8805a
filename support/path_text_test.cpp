#include "support/path_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace fs = std::filesystem;

namespace support {
namespace {

TEST(PathText, FollowsThePrintedForm) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "."},
        {".", "."},
        {"a//b/", "a/b"},
        {"./a/./b", "a/b"},
        {"a/../b", "a/../b"},
        {"/", "/"},
        {"//", "//"},
        {"//a", "//a"},
        {"///a", "/a"},
        {"////a//b", "/a/b"},
        {"/w/sdk/../x", "/w/sdk/../x"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(path_text(in), want);
        EXPECT_EQ(path_text(fs::path(in)), want);
    }
}

TEST(PathLess, ComparesComponentByComponent) {
    std::vector<fs::path> paths = {"a-b/x", "a/x", "B", "a", "a/x/y", "\xC3\xA9", "z"};
    std::sort(paths.begin(), paths.end(), PathLess{});
    const std::vector<fs::path> want = {"B", "a", "a/x", "a/x/y", "a-b/x", "z", "\xC3\xA9"};
    EXPECT_EQ(paths, want);
    EXPECT_FALSE(path_less("a", "a"));
}

TEST(NormalizeLexical, DropsDotsAndResolvesParents) {
    const std::pair<std::string, std::string> cases[] = {
        {"/a/b/../c.yml", "/a/c.yml"},
        {"/..", "/"},
        {"/a/./b/", "/a/b"},
        {"a/../..", ".."},
        {"", "."},
        {"a/..", "."},
        {"//a", "/a"},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(normalize_lexical(in).native(), want);
    }
    EXPECT_EQ(absolute_lexical("/x/../y").native(), "/y");
    EXPECT_EQ(absolute_lexical("q").native(), normalize_lexical(fs::current_path() / "q").native());
}

}  // namespace
}  // namespace support

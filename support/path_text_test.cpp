/*
 * Pins down the two textual path forms with input and output pairs, naming the input in the trace
 * when one differs. The tables overlap on purpose: "//a" keeps both slashes when printed but
 * becomes "/a" when normalized.
 */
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
        // Repeats the case through the std::filesystem::path overload, which must agree with the
        // string one.
        EXPECT_EQ(path_text(fs::path(in)), want);
    }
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
    // The working directory varies between runs, so the expected value is computed from it.
    EXPECT_EQ(absolute_lexical("q").native(), normalize_lexical(fs::current_path() / "q").native());
}

}  // namespace
}  // namespace support

/*
 * Checks line splitting, stripping and rejoining on small hand-written tables, where each case
 * states its input and the exact result. The cases centre on multi-byte boundaries and spaces, and
 * on characters that look like spaces but are not.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

namespace support {
namespace {

using Lines = std::vector<std::string_view>;

TEST(SplitLines, CutsAtEveryBoundary) {
    struct Case {
        std::string in;
        Lines want;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\x1d"
    // followed directly by e would be read as one escape. In "a\r\r\nb" the first \r stands alone
    // and the second pairs with \n, which leaves one empty line between a and b.
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\vb\fc\x1c"
         "d\x1d"
         "e\x1e"
         "f",
         {"a", "b", "c", "d", "e", "f"}},
        {"a\xC2\x85"
         "b\xE2\x80\xA8"
         "c\xE2\x80\xA9"
         "d",
         {"a", "b", "c", "d"}},
        {"a\x1f"
         "b\xC2\xA0"
         "c",
         {"a\x1f"
          "b\xC2\xA0"
          "c"}},  // spaces, not boundaries
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(split_lines(c.in), c.want);
    }
}

TEST(Strip, RemovesUnicodeWhitespaceOnly) {
    struct Case {
        std::string in, strip, lstrip;
        size_t indent;
    };
    // The indent is in characters: U+00A0 and U+3000 before x take five bytes but count as 2.
    const Case cases[] = {
        {"", "", "", 0},
        {"  a b  ", "a b", "a b  ", 2},
        {"\ta", "a", "a", 1},
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\x8A", "x", "x\xE2\x80\x8A", 2},
        {"\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a",
         "\xE2\x80\x8B"
         "a",
         0},                                                     // U+200B is no space
        {"\xEF\xBB\xBF#", "\xEF\xBB\xBF#", "\xEF\xBB\xBF#", 0},  // nor is the BOM
        {"\x1c\x1d\x1e\x1f"
         "a\x85",
         "a\x85", "a\x85", 4},  // bare 0x85 byte: no space
        {" \xC2\x85 ", "", "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(strip(c.in), c.strip);
        EXPECT_EQ(lstrip(c.in), c.lstrip);
        EXPECT_EQ(indentation(c.in), c.indent);
    }
}

// An empty list and a list of one empty line give the same text, so the result does not tell them
// apart.
TEST(RejoinLines, AppendsOneFinalLineFeed) {
    EXPECT_EQ(rejoin_lines({}), "\n");
    EXPECT_EQ(rejoin_lines({""}), "\n");
    EXPECT_EQ(rejoin_lines({"a", "", "b"}), "a\n\nb\n");
}

}  // namespace
}  // namespace support

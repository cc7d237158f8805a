#include "support/utf8.hpp"

#include <gtest/gtest.h>

namespace support {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(DecodeUtf8Replace, ReplacesEachMaximalIllFormedSubsequence) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\xEF\xBB\xBFkept bom", "\xEF\xBB\xBFkept bom"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\x80", R},
        {"\xC0\xAF", R + R},                  // overlong lead bytes are never valid
        {"\xE0\x80\x80", R + R + R},          // E0 needs A0..BF next
        {"\xED\xA0\x80", R + R + R},          // surrogates
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xE2\x82", R},                      // truncated: one replacement
        {"\xE2\x82x", R + "x"},
        {"\xF0\x9F\x98", R},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b\xFE",
         "a" + R + "b" + R},
        {std::string("\0\0", 2), std::string("\0\0", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(decode_utf8_replace(c.in), c.want);
        EXPECT_TRUE(is_valid_utf8(decode_utf8_replace(c.in)));
    }
}

TEST(DecodeUtf8Text, MakesEveryLineEndOneLineFeed) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"a\r\nb\rc\n", "a\nb\nc\n"},  // each kind of line end
        {"\r\r\n\n\r", "\n\n\n\n"},    // CR before CR LF, and a CR at the very end
        {"\xFF\r\n", R + "\n"},        // decoded first, so a bad byte never swallows the line end
        {"\xE2\x82\r", R + "\n"},      // a truncated sequence before a CR
        {"no end", "no end"},          // no line end: byte for byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(decode_utf8_text(c.in), c.want);
    }
}

TEST(CodePoints, OneForEachCharacterAndOneForEachBadByte) {
    constexpr char32_t BAD = FIRST_ILL_FORMED_BYTE;
    struct Case {
        std::string in;
        std::u32string want;
    };
    const Case cases[] = {
        {"", U""},
        {"m\xC3\xA9m\xC3\xB6ry", U"m\u00E9m\u00F6ry"},          // two bytes a character
        {"\xE2\x80\xAE\xF0\x9F\x97\xBA", U"\u202E\U0001F5FA"},  // three and four
        {"a\xFF"
         "b",
         {U'a', BAD + 0xFF, U'b'}},                              // a byte that is no UTF-8
        {"\xE2\x82z", {BAD + 0xE2, BAD + 0x82, U'z'}},           // a sequence cut short
        {"\xED\xA0\x80", {BAD + 0xED, BAD + 0xA0, BAD + 0x80}},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(code_points(c.in), c.want);
    }
}

}  // namespace
}  // namespace support

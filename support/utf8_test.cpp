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

}  // namespace
}  // namespace support

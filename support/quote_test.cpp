#include "support/quote.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QuotePath, OrdinaryNamesStayAsTheyAreOthersAreQuotedAndEscaped) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"hdl/top.sv", "hdl/top.sv"},
        {"", ""},
        {"caf\xc3\xa9 \xe2\x87\x84 \xf0\x9f\x97\xba", "caf\xc3\xa9 \xe2\x87\x84 \xf0\x9f\x97\xba"},
        {"a \"quoted\" \\ name", "a \"quoted\" \\ name"},  // no control character: as it is
        {"zz\nZEL drift gate: OK", "\"zz\\nZEL drift gate: OK\""},
        {"a\x1b[31mred", "\"a\\033[31mred\""},
        {"\a\b\t\n\v\f\r", "\"\\a\\b\\t\\n\\v\\f\\r\""},
        {std::string("n\0l", 3), "\"n\\000l\""},
        {"del\x7f", "\"del\\177\""},
        {"\xff.sv", "\"\\377.sv\""},
        {"\xe2\x82", "\"\\342\\202\""},  // a sequence cut short
        {"c1\xc2\x9b"
         "2J",
         "\"c1\\302\\2332J\""},                         // C1 control (CSI)
        {"line\xe2\x80\xa8sep", "\"line\\u2028sep\""},  // U+2028
        {"x\n\"y\"\\", "\"x\\n\\\"y\\\"\\\\\""},        // quotes escaped once quoted
        {"\"starts with a quote", "\"\\\"starts with a quote\""},
        {"\xc3\xa9\xff\xc3\xa9", "\"\xc3\xa9\\377\xc3\xa9\""},  // valid text around a bad byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(support::quote_path(c.in), c.want);
        EXPECT_EQ(support::needs_quoting(c.in), c.want != c.in);
    }
}

// The characters that reorder or hide text are written as code points; their neighbours in
// UTF-8 (U+200A, U+2010, U+2027, U+202F, U+2065, U+206A, U+FEFE) are ordinary text.
TEST(QuotePath, InvisibleFormatCharactersAreWrittenAsCodePoints) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"evil\xe2\x80\xaevs.txt", "\"evil\\u202evs.txt\""},  // right-to-left override
        {"zero\xe2\x80\x8bwidth", "\"zero\\u200bwidth\""},
        {"\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xa9", "\"\\u200f\\u202a\\u2029\""},
        {"iso\xe2\x81\xa6\xe2\x81\xa9", "\"iso\\u2066\\u2069\""},
        {"\xef\xbb\xbf"
         "bom",
         "\"\\ufeffbom\""},
        {"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe",
         "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(support::quote_path(c.in), c.want);
        EXPECT_EQ(support::quote_text(c.in), c.want);
    }
}

// A line of text keeps its tabs and a leading double quote; anything that steers a terminal is
// quoted as in a name.
TEST(QuoteText, LinesAsAPersonWritesThemStayByteForByte) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"  - hdl/a.sv\t# a tab", "  - hdl/a.sv\t# a tab"},
        {"\"key\": value", "\"key\": value"},
        {"", ""},
        {"  - x\x1b[2K\x1b[1A", "\"  - x\\033[2K\\033[1A\""},
        {"\tx\r", "\"\tx\\r\""},
        {"say \"hi\"\x07", "\"say \\\"hi\\\"\\a\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(support::quote_text(c.in), c.want);
    }
}

}  // namespace

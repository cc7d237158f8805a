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
         "\"c1\\302\\2332J\""},                                 // C1 control (CSI)
        {"line\xe2\x80\xa8sep", "\"line\\342\\200\\250sep\""},  // U+2028
        {"x\n\"y\"\\", "\"x\\n\\\"y\\\"\\\\\""},                // quotes escaped once quoted
        {"\"starts with a quote", "\"\\\"starts with a quote\""},
        {"\xc3\xa9\xff\xc3\xa9", "\"\xc3\xa9\\377\xc3\xa9\""},  // valid text around a bad byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(support::quote_path(c.in), c.want);
        EXPECT_EQ(support::needs_quoting(c.in), c.want != c.in);
    }
}

}  // namespace

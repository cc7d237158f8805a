#include "support/diagnostic.hpp"

#include <gtest/gtest.h>

#include "support/failures.hpp"

namespace support {
namespace {

TEST(SourceText, CountsLinesAndCharactersAsAReaderDoes) {
    struct Case {
        std::string_view text;
        std::size_t offset;
        int line, column;
    };
    const Case cases[] = {
        {"a: b\nc: d\n", 8, 2, 4},
        {"a: b\r\nc: d\r\n", 9, 2, 4},
        {"a: b\rc: d\re", 10, 3, 1},  // lone carriage returns end lines
        {"\xEF\xBB\xBF"
         "a: b\n",
         4, 1, 2},                               // the byte-order mark is no column
        {"m\xC3\xA9m\xC3\xB6ry: x\n", 8, 1, 7},  // characters, not bytes
        {"a\n", 99, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SourceText source("f.yml", std::string(c.text));
        const SourceText::Position at = source.position(c.offset);
        EXPECT_EQ(at.line, c.line);
        EXPECT_EQ(at.column, c.column);
    }
    const SourceText lines("f.yml", "\xEF\xBB\xBFone\r\ntwo\rthree");
    EXPECT_EQ(lines.line(1), "one");
    EXPECT_EQ(lines.line(2), "two");
    EXPECT_EQ(lines.line(3), "three");
    EXPECT_EQ(lines.line(4), "");
}

TEST(Render, WritesThePlaceTheSourceLineAndACaret) {
    const auto source = std::make_shared<const SourceText>(
        "f.yml", "k: v\n\tm\xC3\xA9: [0]\nname: \"a\x1b[2Jb\" x\n" + std::string(400, 'x') + "\n");
    struct Case {
        int line, column;
        std::string want;
    };
    const Case cases[] = {
        {1, 4, "f.yml:1:4: error: bad\nk: v\n   ^"},
        {2, 6, "f.yml:2:6: error: bad\n\tm\xC3\xA9: [0]\n\t    ^"},  // a tab stays a tab
        // A control character is quoted, and the caret follows the quoted line.
        {3, 15, "f.yml:3:15: error: bad\n\"name: \\\"a\\033[2Jb\\\" x\"\n                    ^"},
        {4, 300,
         "f.yml:4:300: error: bad\n..." + std::string(160, 'x') + "...\n" +
             std::string(3 + 80, ' ') + "^"},
        {5, 1, "f.yml:5:1: error: bad\n\n^"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(render({"f.yml", c.line, c.column, Severity::error, "bad", source}), c.want);
    }
    EXPECT_EQ(render({"f.yml", 2, 3, Severity::warning, "odd", nullptr}),
              "f.yml:2:3: warning: odd");
    EXPECT_EQ(render({"f.yml", 0, 0, Severity::error, "empty", nullptr}), "f.yml: error: empty");
}

TEST(Render, ShowsAtMostTheLimitAndCountsTheRest) {
    std::vector<Diagnostic> many;
    for (int i = 1; i <= 23; ++i) many.push_back({"f.yml", i, 1, Severity::error, "e", nullptr});
    const std::string text = render_all(many, false);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "f.yml: error: 3 more errors not shown");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
    // The same when only the shown ones are kept and the rest counted.
    EXPECT_EQ(render_all({many.begin(), many.begin() + 20}, false, 3), text);

    // The failure keeps its kind, and its text is the diagnostics.
    try {
        throw Located<WrongType>(many[0]);
    } catch (const WrongType& e) {
        EXPECT_EQ(std::string(e.what()), "f.yml:1:1: error: e");
        EXPECT_NE(dynamic_cast<const Diagnosed*>(&e), nullptr);
    }
}

}  // namespace
}  // namespace support

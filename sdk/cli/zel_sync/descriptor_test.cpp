/*
 * Checks the ip.yml line grammar from two directions. Tables of short texts pin single rules for
 * the classifier, the normalizer and the version reader, each with its exact result. A second,
 * slower classifier, written from the definitions, then serves as the reference for thousands of
 * random texts: the real classifier has to agree with it on every line, and the normalizer has to
 * keep just the lines that the reference calls other. A change to the grammar therefore has to be
 * made in the reference and the tables too.
 */
#include "sdk/cli/zel_sync/descriptor.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "support/text.hpp"

namespace zs = sdk::cli::zel_sync;
using zs::detail::LineKind;

namespace sdk::cli::zel_sync::descriptor {
void PrintTo(LineKind kind, std::ostream* os) {
    static constexpr const char* NAMES[] = {"header", "version",     "test_dir",
                                            "tests",  "tests_block", "other"};
    *os << NAMES[static_cast<int>(kind)];
}
}  // namespace sdk::cli::zel_sync::descriptor

namespace {

// One classifier serves the whole text and sees its lines in order, because the kind of a line
// depends on the header or tests block before it. The result has one kind per line, at the same
// index as in split_lines.
std::vector<LineKind> classify(std::string_view text) {
    zs::detail::LineClassifier classifier;
    std::vector<LineKind> kinds;
    for (const std::string_view line : support::split_lines(text)) {
        kinds.push_back(classifier.next(line));
    }
    return kinds;
}

// The cases that the grammar's header documents, one rule each.
TEST(LineClassifier, DocumentedCases) {
    using enum LineKind;
    // The last case separates characters from bytes. U+3000 takes three bytes but counts as
    // indentation 1, so "- a" at indentation 2 is inside the block; counted in bytes, 2 would not
    // exceed 3 and the block would end. U+00A0 also counts 1, which is not deeper than 1, so "x:
    // 1" ends it. In the case before, the inner "tests:" does not open a block of its own: the
    // outer indentation of 2 stays in force until "x:".
    const struct {
        const char* name;
        std::string text;
        std::vector<LineKind> kinds;
    } cases[] = {
        {"header run",
         "\n# role\n  # indented\nname: zel\n# later\n",
         {header, header, header, other, other}},
        {"byte-order mark", "\xEF\xBB\xBF# c\n", {other}},
        {"version at indentation 0 only",
         "version: 1\n  version: 1\nversion:\n",
         {version, other, version}},
        {"test_dir indented only",
         "  test_dir: sim\ntest_dir: sim\n\ttest_dir:\n",
         {test_dir, other, test_dir}},
        {"tests line exactly",
         "  tests:\n  tests: []\n  tests: # c\ntests:\n",
         {tests, other, other, other}},
        {"tests line with trailing space", "  tests:  \n", {tests}},
        {"tests block",
         "  tests:\n    - a\n\n    # deep\n  # same\n",
         {tests, tests_block, tests_block, tests_block, other}},
        {"line after a block judged afresh",
         "s:\n  tests:\n    - a\n  tests:\n    - b\n  test_dir: t\nversion: 2\n",
         {other, tests, tests_block, tests, tests_block, test_dir, version}},
        {"deeper tests line belongs to the block",
         "  tests:\n    tests:\n      - a\n  x:\n",
         {tests, tests_block, tests_block, other}},
        {"indentation counts characters, not bytes",
         "\xE3\x80\x80tests:\n  - a\n\xC2\xA0x: 1\n",
         {tests, tests_block, other}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify(c.text), c.kinds);
    }
}

// A text with nothing left normalizes to a single newline, never to an empty string. Every line
// boundary that support knows becomes "\n", and a missing final newline is added, so line ending
// styles cannot cause a difference; trailing spaces and final blank lines are kept and can. The
// literals in the boundaries case are split because a hex escape would otherwise swallow the
// following letter: "\x0bb" is one escape, not a vertical tab and a "b".
TEST(NormalizeIpYml, ExemptLinesGoEverythingElseStays) {
    const struct {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"empty text", "", "\n"},
        {"only header", "# a\n\n  # b\n", "\n"},
        {"no header", "name: zel\n", "name: zel\n"},
        {"header with blanks and indented comment", "\n# a\n\n   # b\nname: zel\n# kept\n",
         "name: zel\n# kept\n"},
        {"crlf and no final newline", "name: zel\r\nkind: ip", "name: zel\nkind: ip\n"},
        {"other boundaries",
         "a\x0b"
         "b\x0c"
         "c\xc2\x85"
         "d\xe2\x80\xa8"
         "e\r"
         "f",
         "a\nb\nc\nd\ne\nf\n"},
        {"version at top level only", "name: x\nversion: 1\n  version: 2\n",
         "name: x\n  version: 2\n"},
        {"every version line", "a: 1\nversion: 1\nb: 2\nversion: 2\n", "a: 1\nb: 2\n"},
        {"test_dir indented only", "build:\n  test_dir: t\ntest_dir: u\n", "build:\ntest_dir: u\n"},
        {"tests block", "sim:\n  tests:\n    - a\n\n    - b\n  other: 1\nz: 2\n",
         "sim:\n  other: 1\nz: 2\n"},
        {"blank then same indent ends block", "s:\n  tests:\n    - a\n\n  next: 1\n",
         "s:\n  next: 1\n"},
        {"comment at tests indent ends block", "s:\n  tests:\n    # deep\n  # same\n  x: 1\n",
         "s:\n  # same\n  x: 1\n"},
        {"tests with value is not a tests line", "s:\n  tests: []\n    - a\n",
         "s:\n  tests: []\n    - a\n"},
        {"tests with comment is not a tests line", "s:\n  tests: # c\n    - a\n",
         "s:\n  tests: # c\n    - a\n"},
        {"top-level tests line stays", "tests:\n  - a\n", "tests:\n  - a\n"},
        {"block to end of text", "s:\n  tests:\n    - a\n    - b\n", "s:\n"},
        {"next line judged afresh",
         "s:\n  tests:\n    - a\n  test_dir: t\n  tests:\n    - b\nversion: 3\nk: v\n",
         "s:\nk: v\n"},
        {"tab indentation counts one", "s:\n\ttests:\n\t\t- a\n\tx: 1\n", "s:\n\tx: 1\n"},
        {"trailing spaces kept", "a: 1  \n", "a: 1  \n"},
        {"final blank lines kept", "a: 1\n\n", "a: 1\n\n"},
        {"bom ends an empty header", "\xef\xbb\xbf# c\nversion: 1\n", "\xef\xbb\xbf# c\n"},
        {"unicode space indents", "s:\n\xe3\x80\x80tests:\n\xe3\x80\x80\xe3\x80\x80- a\n", "s:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zs::normalize_ip_yml(c.in), c.out);
    }
}

// The grammar stated from its definitions instead of as a walk: the header is the longest
// leading run of blank and comment lines; a later line belongs to a tests block when some
// earlier tests line is followed, up to and including this line, only by lines that are blank
// or indented more deeply than that tests line; other lines are judged on their own.
std::vector<LineKind> kinds_by_definition(std::string_view text) {
    const auto lines = support::split_lines(text);
    const auto blank = [](std::string_view l) { return support::strip(l).empty(); };
    // Line k keeps the block of tests line t open. Blank lines do so at whatever indentation, and
    // an equal indentation does not.
    const auto deeper = [&](size_t k, size_t t) {
        return blank(lines[k]) || support::indentation(lines[k]) > support::indentation(lines[t]);
    };
    std::vector<LineKind> kinds;
    // Only the leading run counts; comments and blank lines after the first other line fall
    // through to the rules below.
    size_t header_end = 0;
    while (header_end < lines.size() &&
           (blank(lines[header_end]) || support::lstrip(lines[header_end]).starts_with("#"))) {
        kinds.push_back(LineKind::header);
        ++header_end;
    }
    for (size_t i = header_end; i < lines.size(); ++i) {
        bool in_block = false;
        // Tries each earlier tests line as the start of a block that reaches line i. Reading
        // kinds[t] keeps a "tests:" inside a block from starting another, since it was already
        // recorded as tests_block. In "  tests:\n    - a\n  x:\n    - b", the last line is deep
        // enough, but "x:" between them has indentation 2, not more, so the block does not reach
        // it and the line is other.
        for (size_t t = header_end; t < i && !in_block; ++t) {
            if (kinds[t] != LineKind::tests) continue;
            in_block = true;
            for (size_t k = t + 1; k <= i; ++k) in_block = in_block && deeper(k, t);
        }
        const std::string_view stripped = support::strip(lines[i]);
        const size_t indent = support::indentation(lines[i]);
        // Membership of a block is decided before the line's own text, so an indented "test_dir:"
        // or "tests:" deep inside a block is tests_block.
        if (in_block) {
            kinds.push_back(LineKind::tests_block);
        } else if (indent == 0 && stripped.starts_with("version:")) {
            kinds.push_back(LineKind::version);
        } else if (indent > 0 && stripped.starts_with("test_dir:")) {
            kinds.push_back(LineKind::test_dir);
        } else if (indent > 0 && stripped == "tests:") {
            kinds.push_back(LineKind::tests);
        } else {
            kinds.push_back(LineKind::other);
        }
    }
    return kinds;
}

// Random texts from pieces that hit every rule: the classifier agrees with the definitions line
// by line, and the normalizer keeps exactly the lines that they call other.
TEST(LineClassifier, SameAsTheDefinitions) {
    // Line breaks, indents and keywords are separate pieces, so random joins give nested blocks,
    // keywords at different depths and lines that only nearly match. "versions" lacks the colon,
    // "tests: []" has a value, and "\xff" is not valid UTF-8.
    const std::vector<std::string> pieces = {"\n",          "\r\n",
                                             "\r",          "\x0b",
                                             "\xc2\x85",    "\xe2\x80\xa8",
                                             " ",           "  ",
                                             "\t",          "\xe3\x80\x80",
                                             "\xc2\xa0",    "# c",
                                             "version: 1",  "versions",
                                             "test_dir: t", "tests:",
                                             "tests: []",   "- a",
                                             "name: zel",   "\xc3\xa9",
                                             "\xff",        "hdl/a_rather_long_source_name.sv"};
    // The fixed seed gives the same texts on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        // Draws 0 to 23 pieces, so the empty text occurs too. Short texts also keep the
        // reference's nested loops cheap.
        for (size_t k = rng() % 24; k > 0; --k) text += pieces[rng() % pieces.size()];
        SCOPED_TRACE(::testing::PrintToString(text));
        const std::vector<LineKind> kinds = kinds_by_definition(text);
        ASSERT_EQ(classify(text), kinds);
        const auto lines = support::split_lines(text);
        std::vector<std::string_view> kept;
        for (size_t l = 0; l < lines.size(); ++l) {
            if (kinds[l] == LineKind::other) kept.push_back(lines[l]);
        }
        // When no line is kept, the normalizer returns "\n", so rejoining an empty list has to
        // give the same.
        ASSERT_EQ(zs::normalize_ip_yml(text), support::rejoin_lines(kept));
    }
}

// The first row shows that a "# version: 0" comment is passed over as header. Only whitespace and
// outer quotes are removed, so "1 # dev" keeps its comment, and the search stops there without
// looking at the second version line.
TEST(FirstVersion, ValueOfTheFirstVersionLine) {
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> want;
    } cases[] = {
        {"after header and body", "# version: 0\nname: x\nversion: 1.2.3\n", "1.2.3"},
        {"quotes in any mix", "version:  '\"0.5\"'  \n", "0.5"},
        {"empty value", "version:\n", ""},
        {"first wins, comment stays", "version: 1 # dev\nversion: 2\n", "1 # dev"},
        {"indented ignored", "  version: 9\n", std::nullopt},
        {"none", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zs::detail::first_version(c.text), c.want);
    }
}

}  // namespace

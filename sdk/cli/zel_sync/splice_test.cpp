/*
 * Checks the splice on small descriptor texts, step by step: which lines count as header or
 * exempt, the text spliced from them, and the report of the public parts left out. Results are
 * compared as whole texts or line lists, so blank lines and the final line end count. kBuiltin and
 * kPublic are shared by the splice table and the normalizing test, so an edit to either changes
 * what both expect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/splice.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

using Lines = std::vector<std::string>;

// Only the run before the first other line counts, so "# not header" below "name: zel" stays out.
// Lines come back without their line end, "\r\n" included, and a blank line comes back as an empty
// text.
TEST(Header, IsTheLeadingRunOfCommentAndBlankLines) {
    struct Case {
        std::string text;
        Lines want;
    };
    const Case cases[] = {
        {"", {}},
        {"name: zel\n# not header\n", {}},
        {"\n# one\n\n  # indented\nname: zel\n", {"", "# one", "", "  # indented"}},
        {"# only\r\n\r\n", {"# only", ""}},
        {"\xEF\xBB\xBF# bom\n", {}},  // a byte-order mark is not whitespace
    };
    for (const auto& c : cases) {
        // PrintToString escapes line ends and non-ASCII bytes, so a failing case can be told apart
        // in the log.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(header(c.text), c.want);
    }
}

// Each new version, test_dir or tests line replaces what was stored for its kind, so the last one
// wins whole; lines of a tests block are then appended to it. A "# version: 9" in the header is a
// comment and does not count.
TEST(ExemptLines, KeepsTheLastOfEachKindAfterTheHeader) {
    struct Case {
        std::string text;
        ExemptLines want;
    };
    // The inner braces follow the field order of ExemptLines: version, test_dir, tests.
    const Case cases[] = {
        {"", {}},
        {"# version: 9\nname: zel\n", {}},
        {"version: 1\nversion: 2\n  test_dir: a\n  test_dir: b\n",
         {{"version: 2"}, {"  test_dir: b"}, {}}},
        // a tests block runs over blank and deeper lines, comments only when deeper
        {"b:\n  tests:\n    - a\n\n    # c\n  # d\n  tests:\n    - z\n\nx: 1\n",
         {{}, {}, {"  tests:", "    - z", ""}}},
        // indented version, top-level test_dir/tests and inline tests values are no exempt lines
        {"  version: 1\ntest_dir: t\ntests:\n  tests: []\n  tests: # c\n", {}},
        // the line that ends a block is judged afresh
        {"s:\n  tests:\n    - a\n  test_dir: t\nversion: 3\n",
         {{"version: 3"}, {"  test_dir: t"}, {"  tests:", "    - a"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const ExemptLines got = exempt_lines(c.text);
        EXPECT_EQ(got.version, c.want.version);
        EXPECT_EQ(got.test_dir, c.want.test_dir);
        EXPECT_EQ(got.tests, c.want.tests);
    }
}

// The blank line after "- builtin_a" belongs to the tests block and leaves with it. With an empty
// public text, "top: tb" therefore follows the test_dir line directly.
constexpr const char* kBuiltin =
    "# builtin header\n"
    "\n"
    "name: zel\n"
    "version: 0.9.0-dev\n"
    "build:\n"
    "  simulation:\n"
    "    test_dir: sim/builtin\n"
    "    tests:\n"
    "      - builtin_a\n"
    "\n"
    "    top: tb\n"
    "hooks: []\n";

// Outside the exempt parts nothing here may reach the result: "name: old" and "top: old" must give
// way to the builtin's lines, and "hooks" appears although this text lacks it.
constexpr const char* kPublic =
    "# public header\n"
    "\n"
    "# second paragraph\n"
    "name: old\n"
    "version: 1.2.3\n"
    "build:\n"
    "  simulation:\n"
    "    test_dir: sim/public\n"
    "    tests:\n"
    "      - public_a\n"
    "      - public_b\n"
    "\n"
    "    top: old\n";

// The public tests block is put after each builtin test_dir line, not where the builtin had its
// own block. A builtin with two test_dir lines thus gets the block twice, and one with none loses
// it.
TEST(SplicePublicIpYml, TakesBuiltinBodyWithPublicExemptParts) {
    struct Case {
        const char* name;
        std::string builtin, pub, want;
    };
    // The output ends in one line end even when there are no lines, so two empty texts give "\n".
    // Blank lines that close a public tests block travel with it: the two before "q: 1" end the
    // expected text as "- 2\n\n\n".
    const Case cases[] = {
        {"full", kBuiltin, kPublic,
         "# public header\n\n# second paragraph\n"
         "name: zel\nversion: 1.2.3\nbuild:\n  simulation:\n    test_dir: sim/public\n"
         "    tests:\n      - public_a\n      - public_b\n\n    top: tb\nhooks: []\n"},
        {"empty public gives the builtin body without header and tests block", kBuiltin, "",
         "name: zel\nversion: 0.9.0-dev\nbuild:\n  simulation:\n    test_dir: sim/builtin\n"
         "    top: tb\nhooks: []\n"},
        {"public without header: no builtin header in its place", kBuiltin, "version: 2\n",
         "name: zel\nversion: 2\nbuild:\n  simulation:\n    test_dir: sim/builtin\n"
         "    top: tb\nhooks: []\n"},
        {"public without test_dir: builtin test_dir stays, public tests follow it",
         "a:\n  test_dir: b\n  tests:\n    - x\n  k: 1\n", "a:\n  tests:\n    - p\n",
         "a:\n  test_dir: b\n  tests:\n    - p\n  k: 1\n"},
        {"builtin without version or test_dir: public parts have no place", "name: zel\n",
         "version: 1\n  test_dir: p\n  tests:\n    - p\n", "name: zel\n"},
        {"every builtin version and test_dir line is replaced",
         "version: a\nx:\n  test_dir: a\ny:\n  test_dir: b\nversion: b\n",
         "version: P\nz:\n  test_dir: P\n  tests:\n    - t\n",
         "version: P\nx:\n  test_dir: P\n  tests:\n    - t\ny:\n  test_dir: P\n  tests:\n"
         "    - t\nversion: P\n"},
        {"only the last public part of each kind is carried", "version: b\nx:\n  test_dir: b\n",
         "version: 1\nversion: 2\nx:\n  test_dir: 1\n  tests:\n    - 1\n  test_dir: 2\n"
         "  tests:\n    - 2\n\n\nq: 1\n",
         "version: 2\nx:\n  test_dir: 2\n  tests:\n    - 2\n\n\n"},
        {"public tests block lands after test_dir wherever the builtin had its block",
         "x:\n  tests:\n    - b\n  other: 1\n  test_dir: b\n  z: 2\n",
         "x:\n  test_dir: p\n  tests:\n    - p\n",
         "x:\n  other: 1\n  test_dir: p\n  tests:\n    - p\n  z: 2\n"},
        {"a builtin tests block at the end removes everything after it",
         "x:\n  tests:\n    - b\n\n    # deeper comment\n", "", "x:\n"},
        {"CRLF input gives LF output", "# h\r\nname: zel\r\nversion: 1\r\n",
         "# p\r\nversion: 7\r\n", "# p\nname: zel\nversion: 7\n"},
        {"empty builtin gives just the public header", "", "# p\n\nversion: 1\n", "# p\n\n"},
        {"both empty", "", "", "\n"},
        {"indented version and top-level test_dir are ordinary lines",
         "  version: b\ntest_dir: b\n", "version: P\n  test_dir: P\n",
         "  version: b\ntest_dir: b\n"},
        {"trailing whitespace and invalid-looking bytes are kept verbatim",
         "name: zel  \nv: \xEF\xBF\xBD\n", "", "name: zel  \nv: \xEF\xBF\xBD\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splice_public_ip_yml(c.builtin, c.pub), c.want);
    }
}

TEST(SplicePublicIpYml, NormalizesLikeTheBuiltinWhenTheConditionsHold) {
    // The two inputs differ in header, version, test_dir and tests, so equal normalized forms show
    // that the splice changed only what normalizing evens out.
    const std::string spliced = splice_public_ip_yml(kBuiltin, kPublic);
    EXPECT_EQ(normalize_ip_yml(spliced), normalize_ip_yml(kBuiltin));
    // A builtin test_dir line followed by a deeper line breaks the condition: the normalizer
    // then takes that line into the inserted public tests block.
    const std::string deeper = "x:\n  test_dir: b\n      deep: 1\n";
    const std::string pub = "x:\n  test_dir: p\n  tests:\n    - p\n";
    // The splice puts "  tests:" and "    - p" between the test_dir line and "      deep: 1". At
    // six spaces that line is deeper than "tests:" at two, so it now reads as part of the block.
    EXPECT_NE(normalize_ip_yml(splice_public_ip_yml(deeper, pub)), normalize_ip_yml(deeper));
}

// What the splice leaves out is what the splice tables above show it leaving out.
TEST(DroppedPublicParts, EveryPartTheSpliceLeavesOutWithItsLines) {
    const std::string full = "name: zel\nversion: 1\nsim:\n  test_dir: t\n  tests:\n    - a\n";
    using Parts = std::vector<DroppedPart>;
    const struct {
        const char* name;
        std::string builtin, pub;
        Parts want;
    } cases[] = {
        {"every part has its place", full, full, {}},
        {"nothing to carry", full, "name: zel\n", {}},
        {"two of each kind: all but the last",
         full,
         "# h\nversion: 1\nversion: 2\na:\n  test_dir: x\n  tests:\n    - x\n\nb:\n  test_dir: y\n"
         "  tests:\n    - y\n",
         {{"version line", 2, 2, "only the last version line of the public ip.yml is carried over"},
          {"test_dir line", 5, 5,
           "only the last test_dir line of the public ip.yml is carried over"},
          {"tests block", 6, 8, "only the last tests block of the public ip.yml is carried over"}}},
        {"no builtin version line",
         "name: zel\n  test_dir: b\n",
         "version: 9\n  test_dir: p\n",
         {{"version line", 1, 1, "the builtin ip.yml has no version line to put it at"}}},
        {"no builtin test_dir line",
         "version: 1\n",
         full,
         {{"test_dir line", 4, 4, "the builtin ip.yml has no test_dir line to put it at"},
          {"tests block", 5, 6, "the builtin ip.yml has no test_dir line to put it after"}}},
        {"a tests block without a test_dir line still follows the builtin's",
         full,
         "x:\n  tests:\n    - p\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Equality covers the reason text and the order of the parts too, so rewording a reason in
        // the splice code means changing it here as well.
        EXPECT_EQ(dropped_public_parts(c.builtin, c.pub), c.want);
    }
}

}  // namespace
}  // namespace sdk::cli::zel_sync::detail

/*
 * Tests the findings from comparing a builtin tree with a public one: how a finding prints,
 * compares and hashes, how the version is read out of ip.yml, and which findings compare_trees
 * returns in which order. The tree tests share a fixture that keeps both sides below one temporary
 * directory, as b and p. What is on disk carries over from step to step within a test, so a case
 * that reuses a path has to overwrite both sides, and a case that breaks a file has to put it
 * back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/compare.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown.hpp"

namespace fs = std::filesystem;
namespace zs = sdk::cli::zel_sync;
using testing_support::TempDir;

namespace {

TEST(Drift, TextFormEqualityAndHash) {
    using Kind = zs::DriftKind;
    const zs::Drift missing{Kind::missing_in_public, "hdl/a.sv", ""};
    const zs::Drift content{Kind::content, "hdl/a.sv", "byte content differs"};
    // An empty detail leaves out the colon as well, so the text ends with the path.
    EXPECT_EQ(zs::to_string(missing), "[missing-in-public] hdl/a.sv");
    EXPECT_EQ(zs::to_string(content), "[content] hdl/a.sv: byte content differs");
    EXPECT_EQ(zs::to_string({Kind::ip_yml_content, "ip.yml", "l1\nl2"}),
              "[ip-yml-content] ip.yml: l1\nl2");
    EXPECT_EQ(missing,
              (zs::Drift{.kind = Kind::missing_in_public, .path = "hdl/a.sv", .detail = {}}));
    EXPECT_NE(missing, content);
    // Three are given and two kept: the repeated finding is dropped only if equality and hash
    // agree on it.
    std::unordered_set<zs::Drift, zs::DriftHash> set{missing, content, missing};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(zs::DriftHash{}(content), zs::DriftHash{}(zs::Drift{content}));
    // Path and detail match those of `missing`, so the kind alone has to tell the two apart.
    EXPECT_NE(missing, (zs::Drift{Kind::missing_in_builtin, "hdl/a.sv", ""})) << "the kind counts";
    // The kinds' texts, as the reports and the JSON document name them.
    EXPECT_EQ(zs::to_string(Kind::missing_in_public), "missing-in-public");
    EXPECT_EQ(zs::to_string(Kind::missing_in_builtin), "missing-in-builtin");
    EXPECT_EQ(zs::to_string(Kind::content), "content");
    EXPECT_EQ(zs::to_string(Kind::ip_yml_content), "ip-yml-content");
    // A diff line that would steer a terminal is quoted after its marker; the record keeps it.
    const zs::Drift steering{Kind::ip_yml_content, "ip.yml", "@@ -1 +1 @@\n-a\n+b\x1b[2K"};
    // The escape byte makes the whole last line quoted, with the "+" marker left outside the
    // quotes; the lines before it need no quoting and stay as they are.
    EXPECT_EQ(zs::to_string(steering), "[ip-yml-content] ip.yml: @@ -1 +1 @@\n-a\n+\"b\\033[2K\"");
}

TEST(ReadVersion, FirstTopLevelLineQuotesStripped) {
    // A key without a value gives an empty string, while a file without the key at the start of a
    // line gives nullopt, and the two must stay apart. In the mixed case both kinds of quote and
    // the blanks around them go, leaving 0.5.
    const struct {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> expected;
    } cases[] = {
        {"plain", "name: x\nversion: 1.2.3\n", "1.2.3"},
        {"double quotes", "version: \"0.4\"\n", "0.4"},
        {"mixed quotes", "version:  '\"0.5\"'  \n", "0.5"},
        {"empty value", "version:\n", ""},
        {"indented ignored", "  version: 9\n", std::nullopt},
        {"first wins", "version: 1\nversion: 2\n", "1"},
        {"comment stays", "version: 1 # dev\n", "1 # dev"},
        {"crlf", "version: 7\r\n", "7"},
        {"no version", "name: x\n", std::nullopt},
        {"missing file", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, or "missing file" would find the ip.yml of the case
        // before.
        TempDir t;
        if (c.file) t.write("ip.yml", *c.file);
        EXPECT_EQ(zs::detail::read_version(t.path()), c.expected);
    }
    TempDir t;
    EXPECT_EQ(zs::detail::read_version(t / "no/such/root"), std::nullopt);
    // Something at the right path that is no file counts as no version, not as an error.
    fs::create_directory(t / "ip.yml");
    EXPECT_EQ(zs::detail::read_version(t.path()), std::nullopt);
}

class CompareTrees : public ::testing::Test {
  protected:
    void both(const std::string& rel, const std::string& b, const std::string& p) {
        t_.write("b/" + rel, b);
        t_.write("p/" + rel, p);
    }
    std::vector<zs::Drift> compare() { return zs::compare_trees(t_ / "b", t_ / "p"); }
    TempDir t_;
};

TEST_F(CompareTrees, StageOrderThenPathOrder) {
    // These differ only in the comment, the line ends, the version and the final line break, and
    // none of that makes a finding.
    both("ip.yml", "# b\nname: zel\nversion: 1\n", "# p\r\nname: zel\r\nversion: 2");
    // As plain bytes "a-b/x" sorts before "a/x", since "-" is 0x2d and "/" is 0x2f. The expected
    // order has a/x first, so paths are ordered by component.
    both("a-b/x", "1", "2");
    both("a/x", "1", "2");
    both("same.sv", "s", "s");
    // Only the ip.yml at the root gets the lenient comparison; here the version alone makes a
    // content finding.
    both("sub/ip.yml", "version: 1\n", "version: 2\n");
    t_.write("b/z_only_b", "");
    t_.write("b/a_only_b", "");
    t_.write("p/only_p", "");
    // Neither this file nor the one under hdl/work has a builtin partner, yet neither is expected
    // as missing: both lie outside what is compared.
    t_.write("p/sim/tb.sv", "public harness");
    t_.write("p/hdl/work/x", "dropping");
    const std::vector<zs::Drift> expected = {
        {zs::DriftKind::missing_in_public, "a_only_b", ""},
        {zs::DriftKind::missing_in_public, "z_only_b", ""},
        {zs::DriftKind::missing_in_builtin, "only_p", ""},
        {zs::DriftKind::content, "a/x", "byte content differs"},
        {zs::DriftKind::content, "a-b/x", "byte content differs"},
        {zs::DriftKind::content, "sub/ip.yml", "byte content differs"},
    };
    EXPECT_EQ(compare(), expected);
}

TEST_F(CompareTrees, IpYmlFindingCarriesTheDiff) {
    both("ip.yml", "name: zel\nsources:\n  - a.sv\n", "name: zel\nsources:\n  - b.sv\n");
    const auto drifts = compare();
    ASSERT_EQ(drifts.size(), 1u);
    EXPECT_EQ(drifts[0].kind, zs::DriftKind::ip_yml_content);
    EXPECT_EQ(drifts[0].detail,
              "--- builtin/ip.yml (normalized)\n+++ public/ip.yml (normalized)\n"
              "@@ -2,2 +2,2 @@\n sources:\n-  - a.sv\n+  - b.sv");
}

TEST_F(CompareTrees, IpYmlEdgeCases) {
    // The NUL case gives its lengths, 5 and 6, because a string built from the bare literal would
    // end at the first NUL. The bytes 0xff and 0xfe are both invalid UTF-8 and become the same
    // replacement character, so that pair is equal.
    const struct {
        const char* name;
        std::string b, p;
        bool drift;
    } cases[] = {
        {"only exempt parts differ", "# b\nversion: 1\ns:\n  test_dir: x\n  tests:\n    - t\n",
         "# p\n# more\nversion: 2\ns:\n  test_dir: y\n  tests:\n    - u\n    - v\n", false},
        {"invalid bytes compare as replacement", "name: \xff\n", "name: \xfe\n", false},
        {"extra final newline is drift", "a: 1\n", "a: 1\n\n", true},
        {"trailing space is drift", "a: 1\n", "a: 1 \n", true},
        {"nul bytes", std::string("a: \0\n", 5), std::string("a: \0\0\n", 6), true},
        {"empty files", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        both("ip.yml", c.b, c.p);
        EXPECT_EQ(compare().size(), c.drift ? 1u : 0u);
    }
}

TEST_F(CompareTrees, LargeFilesComparedPastTheFirstPiece) {
    // The odd 17 bytes keep the end of the file off a round boundary, so the last piece read is a
    // short one.
    std::string big(3 * 1024 * 1024 + 17, 'x');
    both("same.bin", big, big);
    std::string other = big;
    other[other.size() - 1] = 'y';
    both("tail.bin", big, other);
    // Equal up to the end of the shorter file, so only the extra byte can tell them apart.
    both("longer.bin", big, big + "z");
    const std::vector<zs::Drift> expected = {
        {zs::DriftKind::content, "longer.bin", "byte content differs"},
        {zs::DriftKind::content, "tail.bin", "byte content differs"}};
    EXPECT_EQ(compare(), expected);
}

// A shared file whose read fails part-way must fail the run, also as root (which may read
// anything): /proc/self/mem is a regular file whose first page cannot be read.
TEST_F(CompareTrees, ReadFailureFailsTheRun) {
    both("hdl/a.sv", "x", "x");
    for (const char* side : {"b", "p"}) {
        SCOPED_TRACE(side);
        const fs::path file = t_ / side / "hdl/a.sv";
        fs::remove(file);
        fs::create_symlink("/proc/self/mem", file);
        // The message names the path inside the tree, not the target of the link.
        EXPECT_EQ(testing_support::what_of<std::system_error>([&] { (void)compare(); }),
                  "cannot read " + file.string() + ": Input/output error");
        fs::remove(file);
        // Put back before the next round, so that the failure there comes from the other side
        // alone.
        t_.write(fs::path(side) / "hdl/a.sv", "x");
    }
    EXPECT_TRUE(compare().empty());
}

}  // namespace

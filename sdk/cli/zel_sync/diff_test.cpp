/*
 * Checks the unified diff in three ways: against texts written out by hand, against what GNU diff
 * prints (stored or run on the spot), and by letting GNU patch turn the first input into the
 * second. The patch check accepts any correct edit script, while the comparisons also pin the
 * choice and the layout of the hunks. Random inputs come from generators with fixed seeds, so a
 * failing round, named by its trace, comes back on the next run. Tests that start an outside tool
 * skip themselves when it is not installed.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/diff.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace zs = sdk::cli::zel_sync;
using testing_support::read_file;
using testing_support::TempDir;

namespace {

const fs::path FIXTURES = fs::path(ZEL_SYNC_FIXTURES) / "diff";
// The tools are given bare file names such as "old" or "a", so they must run inside the temporary
// directory. The C locale keeps their messages untranslated.
testing_support::RunOptions in_dir(const fs::path& dir) {
    testing_support::RunOptions o;
    o.cwd = dir;
    o.env["LC_ALL"] = "C";
    return o;
}

// The last line break here is the one that unified_diff puts in front of its first "@@".
const std::string HEAD = "--- builtin/ip.yml (normalized)\n+++ public/ip.yml (normalized)\n";

// Ends the last line too, so neither tool has to report a missing newline at the end of a file.
std::string lines_text(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The diff as a patch file: the detail text plus the final line break it leaves out.
std::string as_patch(std::string_view a, std::string_view b) {
    // Equal inputs must stay empty here; a lone line break would not be an empty patch.
    const std::string d = zs::detail::unified_diff(a, b);
    return d.empty() ? d : d + "\n";
}

// Applies the diff with GNU patch and returns what it produced from `a`.
std::string patched(const TempDir& t, std::string_view a, std::string_view b) {
    const fs::path old_file = t.write("old", a);
    const fs::path diff_file = t.write("d.diff", as_patch(a, b));
    const auto r = testing_support::run_program("/bin/sh", {"-c", "patch -s -o new old < d.diff"},
                                                in_dir(t.path()));
    // A function that returns a value cannot use ASSERT_EQ, so a failed patch is recorded and the
    // comparison still follows.
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return read_file(t / "new");
}

TEST(UnifiedDiff, RangesAndHunks) {
    const struct {
        const char* name;
        std::string a, b, diff;
    } cases[] = {
        {"equal", "a\nb\n", "a\nb\n", ""},
        {"one line each", "a\n", "b\n", HEAD + "@@ -1 +1 @@\n-a\n+b"},
        {"insert at top", "b\nc\n", "a\nb\nc\n", HEAD + "@@ -1 +1,2 @@\n+a\n b"},
        {"delete in middle", "a\nb\nc\n", "a\nc\n", HEAD + "@@ -1,3 +1,2 @@\n a\n-b\n c"},
        {"append at end", "a\nb\n", "a\nb\nc\n", HEAD + "@@ -2 +2,2 @@\n b\n+c"},
        {"empty line added", "a\n", "a\n\n", HEAD + "@@ -1 +1,2 @@\n a\n+"},
        {"everything removed", "a\n", "", HEAD + "@@ -1 +0,0 @@\n-a"},
        {"from nothing", "", "a\nb\n", HEAD + "@@ -0,0 +1,2 @@\n+a\n+b"},
        {"replace minus first", "a\nb\nc\nd\n", "a\nX\nY\nd\n",
         HEAD + "@@ -1,4 +1,4 @@\n a\n-b\n-c\n+X\n+Y\n d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zs::detail::unified_diff(c.a, c.b), c.diff);
    }
}

TEST(UnifiedDiff, MatchesGnuDiffOnTheOracleExamples) {
    for (const char* name : {"e1", "e2", "e3", "e4", "e7"}) {
        SCOPED_TRACE(name);
        const std::string a = read_file(FIXTURES / (std::string(name) + "a"));
        const std::string b = read_file(FIXTURES / (std::string(name) + "b"));
        std::string expected = read_file(FIXTURES / (std::string(name) + ".gnu.diff"));
        // Cuts off the stored label lines by length alone, so each fixture has to begin with
        // exactly these 12 characters.
        expected.replace(0, std::string("--- A\n+++ B\n").size(), HEAD);
        EXPECT_EQ(as_patch(a, b), expected);
    }
}

TEST(UnifiedDiff, PatchTurnsBuiltinIntoPublic) {
    if (!testing_support::have_command("patch")) GTEST_SKIP() << "GNU patch is not installed";
    TempDir t;
    const std::string e6a = read_file(FIXTURES / "e6a"), e6b = read_file(FIXTURES / "e6b");
    EXPECT_EQ(patched(t, e6a, e6b), e6b);

    // Few distinct lines make many repeats and many equally short edit scripts.
    std::mt19937 rng(12345);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const auto make = [&] {
            std::vector<std::string> lines(rng() % 25);
            for (auto& l : lines) l = std::string(1, static_cast<char>('a' + rng() % 5));
            return lines_text(lines);
        };
        const std::string a = make(), b = make();
        // Equal texts give an empty diff, with no hunk for patch to apply.
        if (a == b) continue;
        EXPECT_EQ(patched(t, a, b), b);
    }

    // Thousands of lines drawn from a handful, shuffled: the search gives up on the shortest
    // script and splits where it got furthest; the diff must still be exact.
    const auto shuffled = [&] {
        std::vector<std::string> lines(6000);
        for (auto& l : lines) l = "  - hdl/f" + std::to_string(rng() % 4) + ".sv";
        return lines_text(lines);
    };
    // With four distinct lines in 6000, hardly any line can be unique on both sides, so no anchors
    // divide the search.
    const std::string a = shuffled(), b = shuffled();
    EXPECT_EQ(patched(t, a, b), b);
}

// Order-preserving edits of unique lines have one longest common subsequence, so the diff is
// fully determined and must equal GNU diff's byte for byte.
TEST(UnifiedDiff, MatchesGnuDiffOnUniqueLines) {
    if (!testing_support::have_command("diff")) GTEST_SKIP() << "GNU diff is not installed";
    TempDir t;
    std::mt19937 rng(777);
    // Counts on across the rounds, so no added line ever repeats within a text.
    int fresh = 0;
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> a, b;
        const size_t n = rng() % 30;
        for (size_t i = 0; i < n; ++i) {
            const std::string line = "line " + std::to_string(i);
            a.push_back(line);
            // Values 3 to 5 keep the line, so about half of the lines stay as anchors between the
            // edits.
            switch (rng() % 6) {
                case 0:
                    break;  // deleted
                case 1:
                    b.push_back("new " + std::to_string(fresh++));
                    break;  // replaced
                case 2:
                    b.push_back("new " + std::to_string(fresh++));  // inserted before
                    b.push_back(line);
                    break;
                default:
                    b.push_back(line);
            }
        }
        // The switch adds extra lines only ahead of a kept one; this covers growth at the end, and
        // gives `b` a line even when n is 0.
        if (rng() % 3 == 0) b.push_back("tail " + std::to_string(fresh++));
        if (a == b) continue;
        t.write("a", lines_text(a));
        t.write("b", lines_text(b));
        const auto r =
            testing_support::run_program("/usr/bin/env",
                                         {"diff", "-U1", "--label", "builtin/ip.yml (normalized)",
                                          "--label", "public/ip.yml (normalized)", "a", "b"},
                                         in_dir(t.path()));
        // GNU diff exits with 1 when the files differ and with 2 on trouble, which is why equal
        // pairs were skipped above.
        ASSERT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(as_patch(lines_text(a), lines_text(b)), r.out);
    }
}

TEST(UnifiedDiff, DescriptorsSharingNoLine) {
    std::string a, b;
    for (int i = 0; i < 20000; ++i) {
        a += "  - builtin_" + std::to_string(i) + ".sv\n";
        b += "  - public_" + std::to_string(i) + ".sv\n";
    }
    const std::string d = zs::detail::unified_diff(a, b);
    ASSERT_EQ(d.substr(0, HEAD.size() + 24), HEAD + "@@ -1,20000 +1,20000 @@\n");
    // Two label lines, one hunk header and 40000 changed lines, less the final break that the diff
    // omits.
    EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 2 + 1 + 40000 - 1);
    // The last removal stands directly before the first addition, so the whole change is one run.
    EXPECT_NE(d.find("\n-  - builtin_19999.sv\n+  - public_0.sv\n"), std::string::npos);
}

}  // namespace

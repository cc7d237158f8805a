/*
 * Tests the diff shown below a content finding at two levels: content_diff on bytes in memory, and
 * diff_tree_files on files read through two tree readers. The in-memory tests pin the exact text
 * for changed lines, quoting, binary files and the bounds; one table of cases is run twice, first
 * against the expected texts and then against GNU diff. The tree tests share a fixture that opens
 * both trees anew for each diff, so a test can swap a file for a link or a FIFO and ask again.
 */
#include "sdk/cli/zel_sync/content_diff.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace zs = sdk::cli::zel_sync::detail;
using Shown = zs::ContentDiff::Shown;
using testing_support::TempDir;

namespace {

// Must stay above TEXT_CASES, whose rows are built from it: objects at namespace scope in one
// source file are initialized in the order they are defined.
const std::string HEAD = "--- builtin/hdl/f3.sv\n+++ public/hdl/f3.sv\n";

std::string numbered(const char* prefix, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
}

// `diff` is the whole expected text, with no final line break; it is empty where the two sides are
// equal.
struct TextCase {
    const char* name;
    std::string builtin, public_, diff;
};
const TextCase TEXT_CASES[] = {
    {"one line changed", "a\nb\nc\n", "a\nX\nc\n", HEAD + "@@ -1,3 +1,3 @@\n a\n-b\n+X\n c"},
    {"line added at the start", "b\nc\n", "a\nb\nc\n", HEAD + "@@ -1 +1,2 @@\n+a\n b"},
    {"line removed at the start", "a\nb\n", "b\n", HEAD + "@@ -1,2 +1 @@\n-a\n b"},
    {"line added at the end", "a\n", "a\nb\n", HEAD + "@@ -1 +1,2 @@\n a\n+b"},
    {"line removed at the end", "a\nb\nc\n", "a\nb\n", HEAD + "@@ -2,2 +2 @@\n b\n-c"},
    {"from an empty file", "", "a\n", HEAD + "@@ -0,0 +1 @@\n+a"},
    {"to an empty file", "a\n", "", HEAD + "@@ -1 +0,0 @@\n-a"},
    {"public side lost its final line break", "a\nb\n", "a\nb",
     HEAD + "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file"},
    {"builtin side has no final line break", "a\nb", "a\nb\n",
     HEAD + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b"},
    {"unchanged last line without a line break", "a\nz", "b\nz",
     HEAD + "@@ -1,2 +1,2 @@\n-a\n+b\n z\n\\ No newline at end of file"},
    {"line end changed to CR LF", "a\nb\n", "a\r\nb\n",
     HEAD + "@@ -1,2 +1,2 @@\n-a\n+\"a\\r\"\n b"},
    {"lone CR inside a line", "a\n", "a\rb\n", HEAD + "@@ -1 +1 @@\n-a\n+\"a\\rb\""},
    {"control sequence", "x\n", "x\x1b[31m\n", HEAD + "@@ -1 +1 @@\n-x\n+\"x\\033[31m\""},
    {"right-to-left override", "evil\n", "ev\u202eil\n",
     HEAD + "@@ -1 +1 @@\n-evil\n+\"ev\\u202eil\""},
    {"tabs and quotes shown as they are", "\ta\n", "\t\"b\"\n",
     HEAD + "@@ -1 +1 @@\n-\ta\n+\t\"b\""},
    {"lines that look like the diff's own", "a\n", "(3 more lines of the diff left out)\n",
     HEAD + "@@ -1 +1 @@\n-a\n+(3 more lines of the diff left out)"},
    {"equal files", "a\n", "a\n", ""},
    {"equal binary files", std::string(1, '\0'), std::string(1, '\0'), ""},
};

TEST(ContentDiff, TextFiles) {
    for (const auto& c : TEXT_CASES) {
        SCOPED_TRACE(c.name);
        const zs::ContentDiff d = zs::content_diff(c.builtin, c.public_, "hdl/f3.sv");
        EXPECT_EQ(d.shown, Shown::diff);
        EXPECT_EQ(d.text, c.diff);
        // Each of these diffs is far below both bounds, so nothing may be cut.
        EXPECT_EQ(d.lines_left_out, 0U);
    }
}

// Where no line needs quoting, the diff is the one GNU diff writes with one line of context,
// the missing line break's marker included, so patch tools take it as it is.
TEST(ContentDiff, MatchesGnuDiff) {
    if (!testing_support::have_command("diff")) GTEST_SKIP() << "GNU diff is not installed";
    TempDir t;
    testing_support::RunOptions in_dir;
    in_dir.cwd = t.path();
    // Keeps the message for a missing line break in English whatever the locale of the machine.
    in_dir.env["LC_ALL"] = "C";
    for (const auto& c : TEXT_CASES) {
        // GNU diff writes such lines raw, so rows with a quote in them cannot match; this also
        // skips the row whose quotes are the file's own. Equal files are skipped because diff
        // would exit with 0 there, against the status expected below.
        if (c.diff.find('"') != std::string::npos || c.diff.empty()) continue;  // quoted lines
        SCOPED_TRACE(c.name);
        t.write("a", c.builtin);
        t.write("b", c.public_);
        // Started through env, which looks diff up on the PATH. The labels take the place of the
        // file names and times that diff would put in its header.
        const auto r = testing_support::run_program("/usr/bin/env",
                                                    {"diff", "-U1", "--label", "builtin/hdl/f3.sv",
                                                     "--label", "public/hdl/f3.sv", "a", "b"},
                                                    in_dir);
        // Status 1 means that differences were found; 2 would mean that diff itself failed.
        ASSERT_EQ(r.status, 1) << r.err;
        // GNU diff ends its last line with a line break, while content_diff only joins its lines,
        // so one is added.
        EXPECT_EQ(zs::content_diff(c.builtin, c.public_, "hdl/f3.sv").text + "\n", r.out);
    }
}

TEST(ContentDiff, LabelsQuoteThePath) {
    // The quotes go round the whole label, the side's prefix included, and the line break in the
    // name is escaped, so the label stays on one line.
    EXPECT_EQ(zs::content_diff("a\n", "b\n", "hdl/\xff\n.sv").text,
              "--- \"builtin/hdl/\\377\\n.sv\"\n+++ \"public/hdl/\\377\\n.sv\"\n"
              "@@ -1 +1 @@\n-a\n+b");
}

TEST(ContentDiff, BinaryFiles) {
    // The NUL comes after 100000 ordinary bytes, so a check of only the start of the file would
    // take it for text.
    const std::string late_nul = std::string(100000, 'a') + '\0';
    // The first string gives its length of 4, or it would end at its NUL. The sequence e2 80 lacks
    // its third byte, and ed a0 80 has the shape of UTF-8 but encodes a surrogate, which UTF-8
    // forbids.
    const struct {
        const char* name;
        std::string builtin, public_, note;
    } cases[] = {
        {"NUL byte in the builtin file", std::string("a\0b\n", 4), "ab\n",
         "(no diff shown: the builtin file is binary)"},
        {"NUL byte far into the public file", "a\n", late_nul,
         "(no diff shown: the public file is binary)"},
        {"byte that is not UTF-8", "a\n", "a\xff\n", "(no diff shown: the public file is binary)"},
        {"UTF-8 sequence cut short on both sides", "\xe2\x80", "a\xe2\x80\n",
         "(no diff shown: both files are binary)"},
        {"encoded surrogate", "\xed\xa0\x80\n", "a\n",
         "(no diff shown: the builtin file is binary)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zs::ContentDiff d = zs::content_diff(c.builtin, c.public_, "hdl/f3.sv");
        EXPECT_EQ(d.shown, Shown::binary);
        EXPECT_EQ(d.text, c.note);
    }
}

// The body lines of a diff that adds the numbered lines l0, l1, ... to an empty file.
std::string added_body(size_t count) {
    // Each line brings its line break in front, so the result follows straight on a range line and
    // ends without one.
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "\n+l" + std::to_string(i);
    return text;
}

TEST(ContentDiff, LineBound) {
    // The counts below are worked out from this bound and have to change with it.
    static_assert(zs::DIFF_LINES == 200);
    // Labels and range line make three: 197 added lines fill the bound exactly.
    const zs::ContentDiff full = zs::content_diff("", numbered("l", 197), "hdl/f3.sv");
    EXPECT_EQ(full.text, HEAD + "@@ -0,0 +1,197 @@" + added_body(197));
    EXPECT_EQ(full.lines_left_out, 0U);

    const zs::ContentDiff one_over = zs::content_diff("", numbered("l", 198), "hdl/f3.sv");
    EXPECT_EQ(one_over.shown, Shown::diff);
    // The diff would have 3 + 198 = 201 lines. The last gives way to the note, which is not
    // counted against the bound, so the text still has 201 lines.
    EXPECT_EQ(one_over.text, HEAD + "@@ -0,0 +1,198 @@" + added_body(197) +
                                 "\n(1 more line of the diff left out)");
    EXPECT_EQ(one_over.lines_left_out, 1U);

    // Every line replaced: 3 + 300 + 300 lines, of which 200 are shown.
    const zs::ContentDiff many = zs::content_diff(numbered("old", 300), numbered("l", 300), "x");
    // 603 lines less the 200 shown.
    EXPECT_EQ(many.lines_left_out, 403U);
    std::string expected = "--- builtin/x\n+++ public/x\n@@ -1,300 +1,300 @@";
    // Removed lines come before added ones, so the 197 places after the labels and the range line
    // all go to old lines.
    for (int i = 0; i < 197; ++i) expected += "\n-old" + std::to_string(i);
    EXPECT_EQ(many.text, expected + "\n(403 more lines of the diff left out)");

    // The marker of a missing line break is a line of the diff as well.
    const zs::ContentDiff marker = zs::content_diff("", numbered("l", 196) + "last", "hdl/f3.sv");
    // Labels, range line, 196 numbered lines and "last" make 200, so the marker is the 201st line
    // and falls to the note. The line it belongs to is still shown.
    EXPECT_EQ(marker.text, HEAD + "@@ -0,0 +1,197 @@" + added_body(196) +
                               "\n+last\n(1 more line of the diff left out)");
}

TEST(ContentDiff, ByteBoundKeepsWholeLines) {
    static_assert(zs::DIFF_TEXT_BYTES == 64 * 1024);
    // Once a line does not fit, the ones after it are left out too, even if they would fit: the
    // short "b" that follows is counted along with the long line, which makes 2. The second case
    // is 20000 bytes in the file but 80000 when each escape byte is shown as four characters,
    // above the bound of 65536.
    const struct {
        const char* name;
        std::string added;
    } cases[] = {
        {"one long line", std::string(70000, 'x') + "\n"},
        // Small as bytes, but four times as large once its escapes are shown.
        {"line that grows when quoted", std::string(20000, '\x1b') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const zs::ContentDiff d = zs::content_diff("a\n", "a\n" + c.added + "b\n", "hdl/f3.sv");
        EXPECT_EQ(d.text, HEAD + "@@ -1 +1,3 @@\n a\n(2 more lines of the diff left out)");
        EXPECT_EQ(d.lines_left_out, 2U);
    }
    // A line that fits is shown whole.
    const std::string fits(60000, 'y');
    // 60000 bytes, the marker and the few lines before them stay under 65536.
    EXPECT_EQ(zs::content_diff("a\n", fits + "\n", "hdl/f3.sv").text,
              HEAD + "@@ -1 +1 @@\n-a\n+" + fits);
}

TEST(ContentDiff, SizeBound) {
    static_assert(zs::DIFF_FILE_BYTES == 1024 * 1024);
    const std::string at_bound(zs::DIFF_FILE_BYTES, 'a');
    // One byte over the bound, which is 1048577 in the notes below.
    const std::string over = at_bound + "\n";
    const struct {
        std::string builtin, public_;
        const char* note;
    } cases[] = {
        {over, "b",
         "(no diff shown: the files are too large, 1048577 and 1 bytes, at most 1048576 each)"},
        {"", over + over,
         "(no diff shown: the files are too large, 0 and 2097154 bytes, at most 1048576 each)"},
        // Too large comes before binary: nothing of a large file is looked at.
        {std::string(1, '\0'), over,
         "(no diff shown: the files are too large, 1 and 1048577 bytes, at most 1048576 each)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const zs::ContentDiff d = zs::content_diff(c.builtin, c.public_, "hdl/f3.sv");
        EXPECT_EQ(d.shown, Shown::too_large);
        EXPECT_EQ(d.text, c.note);
    }
    // A file of exactly the bound is diffed (its one long line then exceeds the shown bytes).
    const zs::ContentDiff d = zs::content_diff(at_bound, "b", "hdl/f3.sv");
    EXPECT_EQ(d.shown, Shown::diff);
    // The labels and the range line fit. The removed line of 1 MiB does not, and after it
    // everything is left out: that line, its marker for the missing line break, the added "b" and
    // its marker, which makes 4.
    EXPECT_EQ(d.text, HEAD + "@@ -1 +1 @@\n(4 more lines of the diff left out)");
}

TEST(ContentDiff, ShownNames) {
    EXPECT_EQ(zs::shown_name(Shown::diff), "diff");
    // Spelled with a hyphen, unlike the enumerator.
    EXPECT_EQ(zs::shown_name(Shown::too_large), "too-large");
    EXPECT_EQ(zs::shown_name(Shown::binary), "binary");
    EXPECT_EQ(zs::shown_name(Shown::outside), "outside");
    EXPECT_EQ(zs::shown_name(Shown::changed), "changed");
}

// Two trees, each with hdl/f3.sv, read through their readers.
class TreeFiles : public testing::Test {
  protected:
    // Opens both trees and makes new readers on each call, so nothing a reader holds from an
    // earlier call can hide a change on disk. The roots are declared first and so outlive the
    // readers made from them.
    zs::ContentDiff diff() {
        const zs::Root b = zs::open_root(t_ / "builtin");
        const zs::Root p = zs::open_root(t_ / "public");
        zs::TreeReader b_reader(b), p_reader(p);
        return zs::diff_tree_files(b_reader, p_reader, "hdl/f3.sv");
    }
    fs::path builtin_file() const { return t_ / "builtin/hdl/f3.sv"; }
    fs::path public_file() const { return t_ / "public/hdl/f3.sv"; }

    TempDir t_;
};

TEST_F(TreeFiles, ReadsBothSidesAsTheyAre) {
    t_.write("builtin/hdl/f3.sv", "a\nb\n");
    t_.write("public/hdl/f3.sv", "a\nc\x1b\n");
    const zs::ContentDiff d = diff();
    EXPECT_EQ(d.shown, Shown::diff);
    // Only the line with the escape byte is quoted, and its marker stays outside the quotes.
    EXPECT_EQ(d.text, HEAD + "@@ -1,2 +1,2 @@\n a\n-b\n+\"c\\033\"");

    // A link that stays inside its tree is read through.
    t_.write("public/hdl/real.sv", "a\n");
    // The path has to be free before the link is made: create_symlink fails where something
    // already stands.
    fs::remove(public_file());
    fs::create_symlink("real.sv", public_file());
    EXPECT_EQ(diff().text, HEAD + "@@ -1,2 +1 @@\n a\n-b");
}

// A change between look and read is hard to time in a test, so the files are equal from the start,
// which takes the same branch. Without that branch content_diff would return an empty diff, and
// the finding would stand with nothing to explain it.
TEST_F(TreeFiles, FilesEqualByTheTimeTheyAreReadWereChanged) {
    t_.write("builtin/hdl/f3.sv", "a\n");
    t_.write("public/hdl/f3.sv", "a\n");
    const zs::ContentDiff d = diff();
    EXPECT_EQ(d.shown, Shown::changed);
    EXPECT_EQ(d.text, "(no diff shown: a file changed while it was read)");
}

TEST_F(TreeFiles, LinksOutOfTheTreesAreNeitherReadNorShown) {
    // Lies beside the two trees, so any link to it leads out of both. It is small, so the look at
    // the sizes lets it pass and the check for links out of the tree has to decide.
    const fs::path secret = t_.write("secret", "password\n");
    t_.write("builtin/hdl/f3.sv", "a\n");
    t_.write("public/hdl/f3.sv", "b\n");
    const auto link_out = [&](const fs::path& file) {
        fs::remove(file);
        fs::create_symlink(secret, file);
    };
    link_out(public_file());
    EXPECT_EQ(diff().text, "(no diff shown: the public file is a symbolic link out of its tree)");
    EXPECT_EQ(diff().shown, Shown::outside);
    fs::remove(public_file());
    // From public/hdl two steps up lead to the temporary directory, where the target lies. A
    // relative link out must be caught just like the absolute one above.
    fs::create_symlink("../../secret", public_file());  // out through ".."
    EXPECT_EQ(diff().text, "(no diff shown: the public file is a symbolic link out of its tree)");
    fs::remove(public_file());
    // The public side is an ordinary file again, so the next note can only come from the builtin
    // link.
    t_.write("public/hdl/f3.sv", "b\n");
    link_out(builtin_file());
    EXPECT_EQ(diff().text, "(no diff shown: the builtin file is a symbolic link out of its tree)");
    // Now both sides lead out, which calls for the plural note.
    link_out(public_file());
    EXPECT_EQ(diff().text, "(no diff shown: both files are symbolic links out of their trees)");
}

TEST_F(TreeFiles, LargeFilesAreNotRead) {
    t_.write("builtin/hdl/f3.sv", "a\n");
    t_.write("public/hdl/f3.sv", "");
    // A sparse file: its status says 4 GiB, and reading it would fill memory.
    fs::resize_file(public_file(), uintmax_t{4} << 30);
    const zs::ContentDiff d = diff();
    EXPECT_EQ(d.shown, Shown::too_large);
    // 4 GiB is 2 to the power of 32, so a size narrowed to 32 bits would come out as 0 and pass
    // the bound.
    EXPECT_EQ(
        d.text,
        "(no diff shown: the files are too large, 2 and 4294967296 bytes, at most 1048576 each)");
}

TEST_F(TreeFiles, AFifoOrAMissingFileFailsAtOnce) {
    t_.write("builtin/hdl/f3.sv", "a\n");
    // Only the directory is made, so it is the file itself that is missing, and the path is free
    // for the FIFO below.
    fs::create_directories(t_ / "public/hdl");
    EXPECT_THROW((void)diff(), std::system_error);  // missing
    ASSERT_EQ(::mkfifo(public_file().c_str(), 0600), 0);
    // A plain open of a FIFO for reading waits for a writer, so a reader that did so would hang
    // this test instead of failing it.
    EXPECT_THROW((void)diff(), std::system_error);  // no writer would ever come
}

}  // namespace

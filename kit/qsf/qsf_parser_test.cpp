/*
 * Checks the QSF reader from the outside, through its two public functions. The text tests run
 * tables of small scripts and compare the whole resulting map or the exact error message, so Tcl
 * word rules are seen only through the values they produce. The file tests write broken, oddly
 * named and oversized files into a temporary directory and check the failure type, the message or
 * both. The last test compares complete results with stored lookups for the QSF files in the
 * fixture directory.
 */
#include "kit/qsf/qsf_parser.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "support/failures.hpp"
#include "support/files.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown.hpp"

namespace {

using kit::qsf::AssignmentLookup;
using kit::qsf::parse_qsf_text;
namespace fs = std::filesystem;

// One row of a table test. `expected` is the complete map, so a stray extra key fails the row just
// as a missing one does; an empty map means that the script must record nothing.
struct Case {
    // Shown through SCOPED_TRACE when the row fails, as rows have no other name in the output.
    const char* what;
    std::string_view script;
    AssignmentLookup expected;
};

// Covers how the script is cut into words and commands. Most rows wrap the syntax under test in
// one set_global_assignment, so the word that the reader built can be read back as the value of a
// single key.
TEST(ParseQsfText, TclWords) {
    // Numeric escapes stop before their value grows too large. \777 reads 7, then 63, and the next
    // digit would give 511, over 255, so the result is "?" (63) and a plain "7"; \400 likewise
    // gives a blank (32) and "0". \U110000 stops at 0x11000, because one more digit would pass
    // 0x10FFFF, and leaves the last "0" as text. Some expected strings are split in two because a
    // C++ \x escape would otherwise swallow a following hex digit such as "A".
    const Case cases[] = {
        {"quoted value",
         "set_global_assignment -name FAMILY \"Cyclone V\"\n",
         {{"global:FAMILY", "Cyclone V"}}},
        {"no final newline",
         "set_global_assignment -name DEVICE 5CSEBA6U23I7",
         {{"global:DEVICE", "5CSEBA6U23I7"}}},
        {"nested braces", "set_global_assignment -name X {a {b c} d}", {{"global:X", "a {b c} d"}}},
        {"braces keep backslashes and $",
         "set_global_assignment -name X {a\\tb $v [c]}",
         {{"global:X", "a\\tb $v [c]"}}},
        {"escaped brace does not nest",
         "set_global_assignment -name X {a\\{b}",
         {{"global:X", "a\\{b"}}},
        {"backslash-newline in braces",
         "set_global_assignment -name X {a\\\n    b}",
         {{"global:X", "a b"}}},
        {"backslash escapes",
         "set_global_assignment -name X \"a\\tb\\x41\\u00e9\\101\\q\\\\\"",
         {{"global:X",
           "a\tbA\xc3\xa9"
           "Aq\\"}}},
        {"escapes in a bare word",
         "set_global_assignment -name X a\\ b\\;c",
         {{"global:X", "a b;c"}}},
        {"\\x takes two digits", "set_global_assignment -name X \\x414", {{"global:X", "A4"}}},
        {"\\U beyond Unicode stops early",
         "set_global_assignment -name X \\U110000",
         {{"global:X",
           "\xf0\x91\x80\x80"
           "0"}}},
        {"octal stays a byte", "set_global_assignment -name X \\777\\400", {{"global:X", "?7 0"}}},
        {"letter without digits", "set_global_assignment -name X \\xg\\u", {{"global:X", "xgu"}}},
        {"command continued",
         "set_global_assignment -name X \\\n    value\n",
         {{"global:X", "value"}}},
        {"continuation inside quotes",
         "set_global_assignment -name X \"a\\\n   b\"",
         {{"global:X", "a b"}}},
        {"comment", "# set_global_assignment -name FAMILY x\n  # more\n", {}},
        {"comment continued", "# note \\\nset_global_assignment -name FAMILY x\n", {}},
        {"semicolons",
         "set_global_assignment -name A 1; set_global_assignment -name B 2",
         {{"global:A", "1"}, {"global:B", "2"}}},
        {"comment after semicolon",
         "set_global_assignment -name A 1;# set_global_assignment -name B 2",
         {{"global:A", "1"}}},
        {"hash inside a command", "set_global_assignment -name A #x", {{"global:A", "#x"}}},
        {"semicolon quoted",
         "set_global_assignment -name P \"../ip/**/*;./ip\"",
         {{"global:P", "../ip/**/*;./ip"}}},
        {"bus index and script text stay literal",
         "set_global_assignment -name X LEDR[0]x[a b]\n",
         {{"global:X", "LEDR[0]x[a b]"}}},
        {"dollar stays literal", "set_global_assignment -name X $dir/a", {{"global:X", "$dir/a"}}},
        {"a braced word in brackets holds the delimiters",
         "set_global_assignment -name P [list {] ; set_global_assignment -name DEVICE D ; [}]",
         {{"global:P", "[list {] ; set_global_assignment -name DEVICE D ; [}]"}}},
        {"a quoted word in brackets holds the delimiters",
         "set_global_assignment -name P [string trim \"] ; x\"]",
         {{"global:P", "[string trim \"] ; x\"]"}}},
        {"commands and a comment in brackets",
         "set_global_assignment -name P x[a \\]; b;# ]\n]y\nset_global_assignment -name Q 1",
         {{"global:P", "x[a \\]; b;# ]\n]y"}, {"global:Q", "1"}}},
        {"an array index is one word",
         "set_global_assignment -name P $a(b c;d) ${e f}",
         {{"global:P", "$a(b c;d) ${e f}"}}},
        {"CRLF and lone CR",
         "set_global_assignment -name A 1\r\nset_global_assignment -name B "
         "2\rset_global_assignment -name C 3",
         {{"global:A", "1"}, {"global:B", "2"}, {"global:C", "3"}}},
        {"^Z ends the file",
         "set_global_assignment -name A 1\n\x1aset_global_assignment -name B 2\n",
         {{"global:A", "1"}}},
        {"undecodable bytes replaced",
         "set_global_assignment -name X a\xff",
         {{"global:X", "a\xef\xbf\xbd"}}},
        {"empty script", "", {}},
        {"blank lines and stray semicolons", "\n ;; \t\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A non-fatal check, so one failing row does not hide the rows after it.
        EXPECT_EQ(parse_qsf_text(c.script), c.expected);
    }
}

// Covers what is done with the words of a command once they are split: the choice of key, the
// options that are dropped, and the commands other than set_global_assignment.
TEST(ParseQsfText, GlobalAssignmentOptions) {
    // Letter case matters in one place and not in another: `-name Family` is filed as FAMILY,
    // while the command Set_Global_Assignment is skipped because command names are compared
    // exactly. -remove erases just the key built from its own options, so without -section_id it
    // clears global:X and leaves section:S:X alone.
    const Case cases[] = {
        {"name in any case", "set_global_assignment -name Family x", {{"global:FAMILY", "x"}}},
        {"options in any order",
         "set_global_assignment A5ED065 -name DEVICE",
         {{"global:DEVICE", "A5ED065"}}},
        {"value like an option",
         "set_global_assignment -name MIN_CORE_JUNCTION_TEMP -40",
         {{"global:MIN_CORE_JUNCTION_TEMP", "-40"}}},
        {"ignored options",
         "set_global_assignment -rise -name X 1 -fall -tag t -comment \"c d\" -library work "
         "-hdl_version VHDL_2008",
         {{"global:X", "1"}}},
        {"empty value", "set_global_assignment -name FAMILY \"\"", {{"global:FAMILY", ""}}},
        {"no value", "set_global_assignment -name FAMILY", {{"global:FAMILY", ""}}},
        {"option name as the last word is the value",
         "set_global_assignment -name X -tag",
         {{"global:X", "-tag"}}},
        {"extra words joined", "set_global_assignment -name X a b", {{"global:X", "a b"}}},
        {"last one wins",
         "set_global_assignment -name FAMILY a\nset_global_assignment -name family b",
         {{"global:FAMILY", "b"}}},
        {"remove",
         "set_global_assignment -name FAMILY a\nset_global_assignment -name FAMILY -remove",
         {}},
        {"remove leaves other scopes",
         "set_global_assignment -name X a -section_id S\nset_global_assignment -remove -name X",
         {{"section:S:X", "a"}}},
        {"disable",
         "set_global_assignment -name FAMILY a -disable",
         {{"disabled:global:FAMILY", "a"}}},
        {"section",
         "set_global_assignment -name FAMILY a -section_id \"Root Region\"",
         {{"section:Root Region:FAMILY", "a"}}},
        {"entity",
         "set_global_assignment -name DEVICE a -entity top",
         {{"entity:top:DEVICE", "a"}}},
        {"section and entity",
         "set_global_assignment -name X a -entity top -section_id Top",
         {{"section:Top:X", "a"}}},
        {"family scope",
         "set_global_assignment -name X a -family \"Agilex 5\"",
         {{"family:Agilex 5:X", "a"}}},
        {"other commands are not global",
         "set_instance_assignment -name IO_STANDARD \"3.3-V LVTTL\" -to "
         "LEDR[0]\nset_location_assignment PIN_A1 -to clk\n"
         "Set_Global_Assignment -name FAMILY x\nset_parameter -name FAMILY y\n",
         {}},
        {"source recorded, not followed",
         "source sys/sys.tcl\nsource -encoding utf-8 files.qip",
         {{"source:1", "sys/sys.tcl"}, {"source:2", "files.qip"}}},
        {"exit ends the script",
         "set_global_assignment -name A 1\nexit\nset_global_assignment -name B 2",
         {{"global:A", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_qsf_text(c.script), c.expected);
    }
}

// Syntax errors have to stop the parse with a ValueError that gives the line, counted from 1.
TEST(ParseQsfText, SyntaxErrorsNameTheLine) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"set_global_assignment -name X {a", "line 1: missing close-brace"},
        {"\n\nset_global_assignment -name X \"a\nb", "line 3: missing \""},
        {"set_global_assignment -name X \"a\"b", "line 1: extra characters after close-quote"},
        {"set_global_assignment -name X {a}b", "line 1: extra characters after close-brace"},
        {"\nset_global_assignment -name X a[0", "line 2: missing close-bracket"},
        {"set_global_assignment {*}$args", "line 1: argument expansion {*} is not supported"},
        {"set_global_assignment -name X [a {]}", "line 1: missing close-bracket"},
        {"set_global_assignment -name X [a \"]\"", "line 1: missing close-bracket"},
        {"set_global_assignment -name X [a {b}c]", "line 1: extra characters after close-brace"},
        {"set_global_assignment -name X { # {",
         "line 1: missing close-brace: possible unbalanced "
         "brace in comment"},
        {"set_global_assignment -name X $a(b", "line 1: missing )"},
        {"set_global_assignment -name X ${a", "line 1: missing close-brace for variable name"},
    };
    for (const auto& [script, message] : cases) {
        SCOPED_TRACE(std::string(script));
        // A plain variable for the lambda to capture, since not every compiler accepts the capture
        // of a structured binding.
        const std::string_view text = script;
        EXPECT_EQ(
            testing_support::what_of<support::ValueError>([&] { (void)parse_qsf_text(text); }),
            message);
    }
    // Nesting is bounded, so that no script can exhaust the reader's stack.
    for (const std::string& deep :
         {std::string(2000, '['), "set_global_assignment -name X " + std::string(2000, '$') +
                                      std::string("a(") + std::string(1000, '[')}) {
        // The trace is cut to 40 characters because these scripts run to thousands. In the second
        // script the first 1999 "$" are plain characters and add no depth; `$a(` adds one level
        // and the brackets the rest, so the 1000th bracket would be level 1001. That shows indices
        // and brackets share one count.
        SCOPED_TRACE(deep.substr(0, 40));
        EXPECT_EQ(
            testing_support::what_of<support::ValueError>([&] { (void)parse_qsf_text(deep); }),
            "line 1: brackets and indices nested more than 1000 deep");
    }
}

// Each kind of failure keeps its own exception type, and the message names the file that caused
// it.
TEST(ParseQsfAssignments, FileFailures) {
    testing_support::TempDir dir;
    // Caught by hand instead of through what_of, because the check needs the exception object and
    // not just its text.
    try {
        (void)kit::qsf::parse_qsf_assignments(dir / "missing.qsf");
        // Reached only when nothing was thrown; without it a call that wrongly succeeds would pass
        // unnoticed.
        ADD_FAILURE() << "no failure for a missing file";
    } catch (const std::system_error& e) {
        EXPECT_TRUE(support::is_file_not_found(e)) << e.what();
    }
    const fs::path broken = dir.write("broken.qsf", "set_global_assignment -name X {\n");
    try {
        (void)kit::qsf::parse_qsf_assignments(broken);
        ADD_FAILURE() << "no failure for a broken file";
    } catch (const support::ValueError& e) {
        EXPECT_EQ(e.what(), broken.string() + ": line 1: missing close-brace");
    }
    // A directory exists, so this must not be reported as a missing file; the reader accepts
    // regular files only.
    EXPECT_EQ(testing_support::what_of<std::system_error>(
                  [&] { (void)kit::qsf::parse_qsf_assignments(dir.path()); }),
              "QSF " + dir.path().string() + " is not a regular file: Is a directory");

    // Paths are shown through the one quoting.
    const fs::path odd = dir.write("a\nb.qsf", "set_global_assignment -name X {\n");
    // A line break in the name is shown as \n inside double quotes, which keeps the message on one
    // line.
    EXPECT_EQ(testing_support::what_of<support::ValueError>(
                  [&] { (void)kit::qsf::parse_qsf_assignments(odd); }),
              "\"" + dir.path().string() + "/a\\nb.qsf\": line 1: missing close-brace");

    // A NUL byte ends the name the system would be given: the path names no file, although
    // its first part does.
    const fs::path good = dir.write("good.qsf", "set_global_assignment -name FAMILY F\n");
    // The length 5 counts the NUL and the four letters after it; without it the string would end
    // at the NUL and nothing would be appended. good.qsf really exists, so a reader that let the
    // system cut the name would succeed here and reach ADD_FAILURE.
    const fs::path with_nul = good.string() + std::string("\0junk", 5);
    try {
        (void)kit::qsf::parse_qsf_assignments(with_nul);
        ADD_FAILURE() << "no failure for a path with a NUL byte";
    } catch (const std::system_error& e) {
        EXPECT_TRUE(support::is_file_not_found(e));
        // The full text is compared to prove that the part after the NUL is still shown, with the
        // NUL itself written as \000.
        EXPECT_EQ(std::string(e.what()),
                  "cannot open QSF \"" + good.string() + "\\000junk\": No such file or directory");
    }

    // The kit's bound on a text file holds before anything is read: a sparse file just past it.
    const fs::path large = dir.write("large.qsf", "");
    // One byte past the bound is the smallest size that has to be refused. The size follows the
    // constant, but the message below spells out 16 MiB, so a new bound needs both changed.
    fs::resize_file(large, support::MAX_TEXT_FILE_BYTES + 1);
    EXPECT_EQ(testing_support::what_of<support::FileTooLarge>(
                  [&] { (void)kit::qsf::parse_qsf_assignments(large); }),
              "cannot read QSF " + large.string() +
                  " (larger than 16 MiB, the most a QSF file may hold)");
}

// tclsh's own lookup escapes tabs and line breaks in values; do the same to compare.
std::string escaped(std::string_view text) {
    // Each entry of an expected file is one line with a tab between key and value, so these three
    // characters cannot appear raw in either. Backslashes are copied as they are, not doubled.
    std::string out;
    for (const char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

// Real QSF files from public projects, against the lookup that tclsh built by sourcing each one.
TEST(ParseQsfAssignments, AgreesWithTclOnRealFiles) {
    // Counts the compared files for the check at the end.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(QSF_FIXTURES)) {
        // The expected lookups lie in the same directory and are passed over here.
        if (entry.path().extension() != ".qsf") continue;
        ++files;
        // Works on a copy because replace_extension changes the path in place: top.qsf leads to
        // top.expected.tsv.
        const fs::path expected_file = fs::path(entry.path()).replace_extension(".expected.tsv");
        SCOPED_TRACE(entry.path().filename().string());
        std::map<std::string, std::string> expected;
        std::istringstream lines(testing_support::read_file(expected_file));
        for (std::string line; std::getline(lines, line);) {
            // The first tab is the separator, since a tab inside a key is written as \t.
            const size_t tab = line.find('\t');
            // Fatal on purpose: with npos the split below would wrap round and take the whole line
            // as both key and value.
            ASSERT_NE(tab, std::string::npos) << line;
            expected[line.substr(0, tab)] = line.substr(tab + 1);
        }
        std::map<std::string, std::string> actual;
        for (const auto& [key, value] : kit::qsf::parse_qsf_assignments(entry.path())) {
            // Keys are escaped as well as values, because section ids, entities and families keep
            // their spelling and may hold such characters.
            actual[escaped(key)] = escaped(value);
        }
        // Two passes are needed: this one finds keys that are missing or have another value, the
        // next finds keys that the expected lookup does not have. Each difference is reported by
        // its key, which is easier to read than two whole maps.
        for (const auto& [key, value] : expected) {
            const auto it = actual.find(key);
            if (it == actual.end())
                ADD_FAILURE() << "missing " << key;
            else
                EXPECT_EQ(it->second, value) << key;
        }
        for (const auto& [key, value] : actual) {
            EXPECT_TRUE(expected.contains(key)) << "unexpected " << key << " = " << value;
        }
    }
    // An empty directory would run no comparison at all and still pass, so at least one QSF is
    // required.
    EXPECT_GT(files, 0) << "no QSF fixtures found in " << QSF_FIXTURES;
}

}  // namespace

// The text functions against python3, whose bytes.decode('utf-8', 'replace'), str.splitlines(),
// str.strip() and str.lstrip() follow the same rules, over many generated inputs.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/text.hpp"
#include "support/utf8.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace su = support;

namespace {

// Reads one hex-coded input per line and prints, for each, a D line with the decoded text, an L
// line with the number of lines, and then four fields per line: the line, its strip, its lstrip
// and its indentation in characters. The input "a\n", sent as 610a, gives "D 610a", "L 1" and "61
// 61 61 0". An empty text is printed as "-", so that every field remains a token.
constexpr const char* SCRIPT = R"(
import sys
out = []
for line in open(sys.argv[1]):
    text = bytes.fromhex(line.strip()).decode('utf-8', 'replace')
    lines = text.splitlines()
    out.append('D ' + (text.encode().hex() or '-'))
    out.append('L %d' % len(lines))
    for l in lines:
        out.append('%s %s %s %d' % (l.encode().hex() or '-', l.strip().encode().hex() or '-',
                                    l.lstrip().encode().hex() or '-', len(l) - len(l.lstrip())))
sys.stdout.write('\n'.join(out) + '\n')
)";

std::string hex(std::string_view s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    // The same "-" as the script prints for an empty text, so both sides compare equal.
    return out.empty() ? "-" : out;
}

// Pieces that exercise every rule: boundaries, spaces, a BOM, and ill-formed sequences
// (stray continuation bytes, overlongs, surrogates, truncated and out-of-range leads).
const std::vector<std::string> PIECES = {
    "a",
    "#",
    " ",
    "\t",
    "\n",
    "\r",
    "\r\n",
    "\x0b",
    "\x0c",
    "\x1c",
    "\x1d",
    "\x1e",
    "\x1f",
    "\xc2\x85",
    "\xc2\xa0",
    "\xe1\x9a\x80",
    "\xe2\x80\x80",
    "\xe2\x80\x8a",
    "\xe2\x80\x8b",
    "\xe2\x80\xa8",
    "\xe2\x80\xa9",
    "\xe2\x80\xaf",
    "\xe2\x81\x9f",
    "\xe3\x80\x80",
    "\xef\xbb\xbf",
    "\xc3\xa9",
    "\xe2\x87\x84",
    "\xf0\x9f\x98\x80",
    "\x80",
    "\xbf",
    "\xc0\x80",
    "\xc1\xbf",
    "\xe0\x80\x80",
    "\xe0\xa0",
    "\xed\xa0\x80",
    "\xed\x9f\xbf",
    "\xf0\x80\x80\x80",
    "\xf4\x90\x80\x80",
    "\xf4\x8f\xbf",
    "\xf5",
    "\xff",
    "\xe2\x80",
    "\xf0\x9f\x98",
    std::string(1, '\0'),
    "x y",
};

// All inputs go to python3 in one run, and its output is then read back in the same order, in step
// with the calls under test.
TEST(TextAgainstPython, DecodeSplitStripIndent) {
    if (!testing_support::have_command("python3")) GTEST_SKIP() << "python3 is not installed";
    // The fixed seed gives the same inputs on every run of a build, so a failure can be repeated.
    std::mt19937 rng(2024);
    std::vector<std::string> inputs = {""};
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        const size_t n = rng() % 12;
        for (size_t k = 0; k < n; ++k) s += PIECES[rng() % PIECES.size()];
        inputs.push_back(s);
    }
    // Long plain runs between the pieces, so that boundaries and spaces land at every offset
    // of the word-at-a-time scan, in the middle of a word and at either end of the text.
    for (int i = 0; i < 1500; ++i) {
        std::string s;
        const size_t n = rng() % 8;
        for (size_t k = 0; k < n; ++k) {
            s += std::string(rng() % 20, static_cast<char>('a' + rng() % 26));
            s += PIECES[rng() % PIECES.size()];
        }
        inputs.push_back(s + std::string(rng() % 12, 'z'));
    }
    // Arbitrary bytes, up to 15 of them, reach ill-formed sequences that the pieces do not spell
    // out.
    for (int i = 0; i < 300; ++i) {  // raw random bytes
        std::string s(rng() % 16, '\0');
        for (auto& c : s) c = static_cast<char>(rng());
        inputs.push_back(s);
    }
    testing_support::TempDir t;
    std::string listing;
    // An empty input is written as a blank line and not as the "-" of hex, which bytes.fromhex
    // would reject.
    for (const auto& s : inputs) listing += (s.empty() ? "" : hex(s)) + "\n";
    t.write("inputs.hex", listing);
    const auto r = testing_support::run_program(
        "/usr/bin/env", {"python3", "-c", SCRIPT, (t / "inputs.hex").string()});
    ASSERT_EQ(r.status, 0) << r.err;

    std::istringstream expected(r.out);
    for (const auto& input : inputs) {
        SCOPED_TRACE("input " + hex(input));
        std::string tag, decoded_hex;
        size_t count = 0;
        expected >> tag >> decoded_hex;
        ASSERT_EQ(tag, "D");
        // The line functions get the decoded text, as splitlines does in the script, so ill-formed
        // bytes have already been replaced by the time lines are cut.
        const std::string decoded = su::decode_utf8_replace(input);
        EXPECT_EQ(hex(decoded), decoded_hex);
        expected >> tag >> count;
        ASSERT_EQ(tag, "L");
        const auto lines = su::split_lines(decoded);
        // A differing count has to stop the test: the loop below reads four tokens per line, and
        // would otherwise run out of step with the script's output.
        ASSERT_EQ(lines.size(), count);
        for (const auto line : lines) {
            std::string line_hex, strip_hex, lstrip_hex;
            size_t indent = 0;
            expected >> line_hex >> strip_hex >> lstrip_hex >> indent;
            EXPECT_EQ(hex(line), line_hex);
            EXPECT_EQ(hex(su::strip(line)), strip_hex);
            EXPECT_EQ(hex(su::lstrip(line)), lstrip_hex);
            // Python's len counts code points, so this checks that indentation counts characters
            // and not bytes.
            EXPECT_EQ(su::indentation(line), indent);
        }
    }
}

}  // namespace

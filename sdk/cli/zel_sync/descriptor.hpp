#pragma once
// The line grammar of the ip.yml descriptor: which lines are the parts that the builtin and the
// public copy may differ in. The normalizer, the splicer and the version reader all judge lines
// through `LineClassifier`, so the rules live here once.
//
// Lines are cut as support::next_line cuts them; whitespace and indentation (in characters, a
// tab counting one) are support's. The descriptor is never parsed as YAML. In text order:
//
// - header: the leading run of blank lines and comment lines (left-stripped form starting with
//   "#"); it may be empty or the whole text. The other kinds apply only after it.
//       "\n# role\n  # indented\nname: zel"      -> header, header, header, other
//       "\xEF\xBB\xBF# c" (byte-order mark)      -> other: U+FEFF is no whitespace
// - version: indentation 0, stripped form starting with "version:".
//       "version: 1" -> version     "  version: 1" -> other
// - test_dir: indentation above 0, stripped form starting with "test_dir:".
//       "  test_dir: sim" -> test_dir     "test_dir: sim" -> other
// - tests: indentation above 0, stripped form exactly "tests:" (no value, no comment).
//       "  tests:" -> tests     "  tests: []", "  tests: # c", "tests:" -> other
// - tests_block: after a tests line, every line that is blank or indented more deeply than it.
//   The first other line ends the block and is judged afresh, so it may open the next block.
//       "  tests:\n    - a\n\n    # deep\n  # same\n" -> tests, tests_block x3, other

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "support/text.hpp"

namespace sdk::cli::zel_sync::detail {

enum class LineKind { header, version, test_dir, tests, tests_block, other };

// Judges the lines of one text, fed in order. Kept inline: the normalizer runs it on every
// line of descriptors that can be large, and it costs little more than the line scan.
class LineClassifier {
  public:
    [[nodiscard]] LineKind next(std::string_view line) noexcept {
        const std::string_view left = support::lstrip(line);
        if (in_header_) {
            if (left.empty() || left.front() == '#') return LineKind::header;
            in_header_ = false;
        }
        const std::string_view stripped = support::rstrip(left);
        const bool indented = left.size() != line.size();
        if (in_tests_) {
            if (stripped.empty() || (indented && support::indentation(line) > tests_indent_)) {
                return LineKind::tests_block;
            }
            in_tests_ = false;
        }
        if (!indented)
            return starts_with(stripped, "version:") ? LineKind::version : LineKind::other;
        if (starts_with(stripped, "test_dir:")) return LineKind::test_dir;
        if (stripped == "tests:") {
            in_tests_ = true;
            tests_indent_ = support::indentation(line);
            return LineKind::tests;
        }
        return LineKind::other;
    }

  private:
    // Against a literal, so that the comparison compiles to a few instructions.
    template <size_t N>
    static bool starts_with(std::string_view s, const char (&prefix)[N]) noexcept {
        return s.size() >= N - 1 && std::memcmp(s.data(), prefix, N - 1) == 0;
    }

    // A flag and a plain count rather than std::optional: g++ 12 at -O2/-O3 reports a false
    // -Wmaybe-uninitialized for an optional member of a class used by value in a loop.
    bool in_header_ = true;
    bool in_tests_ = false;
    size_t tests_indent_ = 0;  // the tests line's indentation, while in_tests_
};

// The value of the text's first version line: what follows its first ":", stripped of
// whitespace and then of every apostrophe and double quote at both ends (a trailing comment
// stays); none when the text has no version line.
[[nodiscard]] std::optional<std::string> first_version(std::string_view text);

}  // namespace sdk::cli::zel_sync::detail

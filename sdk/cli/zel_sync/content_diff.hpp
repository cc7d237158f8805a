#pragma once
// What `check --diff` shows below a content finding: the unified diff of the two files from the
// builtin side to the public side, or one line that says why no diff is shown.
//
// The diff has the form of the descriptor diff: "--- builtin/<rel>" and "+++ public/<rel>" (each
// label quoted as a name is, support::quote_path), then hunks with one line of context. Each
// body line is its marker (" ", "-" or "+") followed by the file's line quoted as a line of text
// is (support::quote_text), the way the descriptor diff's lines are shown, so no line of a file
// can forge a line of the report or reach the terminal as a control sequence. Lines are cut at
// "\n" alone, as diff tools cut them: a line end changed to "\r\n" shows as a changed line
// ending in a quoted "\r", and a file whose last line has no line break gets the line
// "\ No newline at end of file" after that line. The text's lines are joined by "\n", with no
// final one, and it is printable as it stands.
//
// A file is binary when it holds a NUL byte or anything that is not well-formed UTF-8. The
// whole file is looked at, which the size bound keeps cheap, so no byte that is not UTF-8 ever
// reaches a line of the diff.
//
// Bounds, and the one line that replaces what they leave out:
//   - either file larger than DIFF_FILE_BYTES: no diff is computed;
//     "(no diff shown: the files are too large, 2000000 and 12 bytes, at most 1048576 each)"
//   - either file binary: "(no diff shown: the builtin file is binary)", "... the public file
//     is binary" or "... both files are binary";
//   - at most DIFF_LINES lines and DIFF_TEXT_BYTES bytes of the diff are shown, whole lines
//     only, from its start (labels and range lines count); the rest is replaced by
//     "(37 more lines of the diff left out)" ("(1 more line of the diff left out)").
// When the files are read from the trees (diff_tree_files):
//   - a file that is a symbolic link out of its tree is never read or shown: "(no diff shown:
//     the public file is a symbolic link out of its tree)", the builtin file, or "both files
//     are symbolic links out of their trees";
//   - a file that changed between its look and its read, or files that hold the same bytes by
//     the time they are read: "(no diff shown: a file changed while it was read)".

#include <cstddef>
#include <string>
#include <string_view>

#include "sdk/cli/zel_sync/reader.hpp"

namespace sdk::cli::zel_sync::detail {

// The largest file that is diffed. Two files of this size that share few lines (memory images
// of different contents) cost the diff a second or more.
inline constexpr size_t DIFF_FILE_BYTES = size_t{1} << 20;
// The most lines, and bytes, of a diff that are shown.
inline constexpr size_t DIFF_LINES = 200;
inline constexpr size_t DIFF_TEXT_BYTES = size_t{64} << 10;

struct ContentDiff {
    // What `text` holds: the diff, perhaps ended by the note of the lines left out, or else
    // only the note that says why there is no diff.
    enum class Shown { diff, too_large, binary, outside, changed };
    Shown shown = Shown::diff;
    // The diff, or the note; empty for two equal files (whatever they hold), which make no
    // content finding.
    std::string text;
    // Lines of the diff replaced by the note (Shown::diff only).
    size_t lines_left_out = 0;

    bool operator==(const ContentDiff&) const = default;
};

// "diff", "too-large", "binary", "outside" or "changed", for a machine-read report.
[[nodiscard]] std::string_view shown_name(ContentDiff::Shown shown) noexcept;

// The diff of the bytes of root/rel in the builtin tree into those in the public tree.
[[nodiscard]] ContentDiff content_diff(std::string_view builtin_bytes,
                                       std::string_view public_bytes, std::string_view rel);

// The same for root/rel of the two readers' trees, each file opened as every shared file is
// (confined to its tree, a regular file or a link to one, never waiting on a FIFO or device),
// neither read when either is larger than DIFF_FILE_BYTES, and neither shown when either is a
// symbolic link out of its tree. Throws as the readers do when a file cannot be opened or read.
[[nodiscard]] ContentDiff diff_tree_files(TreeReader& builtin_side, TreeReader& public_side,
                                          std::string_view rel);

}  // namespace sdk::cli::zel_sync::detail

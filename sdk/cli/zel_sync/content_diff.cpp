// The diff shown below a content finding, bounded, with its lines quoted.
#include "sdk/cli/zel_sync/content_diff.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/zel_sync/diff.hpp"
#include "support/files.hpp"
#include "support/quote.hpp"
#include "support/utf8.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

// The lines of `bytes` cut after each "\n", each keeping its "\n": a last line without one then
// differs from the same line with one, as it must for a diff of bytes.
std::vector<std::string_view> lines_of(std::string_view bytes) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < bytes.size();) {
        const size_t nl = bytes.find('\n', start);
        const size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return lines;
}

bool is_binary(std::string_view bytes) noexcept {
    return std::memchr(bytes.data(), '\0', bytes.size()) != nullptr ||
           !support::is_valid_utf8(bytes);
}

// The diff as it is shown: whole lines from its start while they fit the bounds, then a count
// of the ones left out.
class ShownDiff final : public DiffSink {
  public:
    void header(std::string_view line) override { add(line); }

    void body(char marker, std::string_view line) override {
        const bool ended = !line.empty() && line.back() == '\n';
        if (ended) line.remove_suffix(1);
        if (full_) {
            left_out_ += ended ? 1 : 2;
            return;
        }
        std::string shown(1, marker);
        shown += support::quote_text(line);
        add(shown);
        if (!ended) add("\\ No newline at end of file");
    }

    ContentDiff take() {
        ContentDiff d;
        d.lines_left_out = left_out_;
        if (left_out_ > 0) {
            out_.append("\n(").append(std::to_string(left_out_));
            out_.append(left_out_ == 1 ? " more line" : " more lines");
            out_.append(" of the diff left out)");
        }
        d.text = std::move(out_);
        return d;
    }

  private:
    void add(std::string_view line) {
        const size_t needed = out_.empty() ? line.size() : out_.size() + 1 + line.size();
        if (full_ || lines_ == DIFF_LINES || needed > DIFF_TEXT_BYTES) {
            full_ = true;
            ++left_out_;
            return;
        }
        if (!out_.empty()) out_.push_back('\n');
        out_.append(line);
        ++lines_;
    }

    std::string out_;
    size_t lines_ = 0;
    size_t left_out_ = 0;
    bool full_ = false;
};

ContentDiff note(ContentDiff::Shown shown, std::string text) {
    ContentDiff d;
    d.shown = shown;
    d.text = std::move(text);
    return d;
}

// "(no diff shown: the builtin file <why>)", or the public file, or both files.
ContentDiff sides_note(ContentDiff::Shown shown, bool builtin_side, bool public_side,
                       std::string_view singular, std::string_view plural) {
    std::string text = "(no diff shown: ";
    if (builtin_side && public_side) {
        text.append("both files ").append(plural);
    } else {
        text.append(builtin_side ? "the builtin file " : "the public file ").append(singular);
    }
    return note(shown, text.append(")"));
}

ContentDiff too_large(uintmax_t builtin_size, uintmax_t public_size) {
    return note(ContentDiff::Shown::too_large,
                "(no diff shown: the files are too large, " + std::to_string(builtin_size) +
                    " and " + std::to_string(public_size) + " bytes, at most " +
                    std::to_string(DIFF_FILE_BYTES) + " each)");
}

}  // namespace

std::string_view shown_name(ContentDiff::Shown shown) noexcept {
    switch (shown) {
        case ContentDiff::Shown::diff:
            return "diff";
        case ContentDiff::Shown::too_large:
            return "too-large";
        case ContentDiff::Shown::binary:
            return "binary";
        case ContentDiff::Shown::outside:
            return "outside";
        case ContentDiff::Shown::changed:
            return "changed";
    }
    return "diff";
}

ContentDiff content_diff(std::string_view builtin_bytes, std::string_view public_bytes,
                         std::string_view rel) {
    if (builtin_bytes == public_bytes) return {};
    if (builtin_bytes.size() > DIFF_FILE_BYTES || public_bytes.size() > DIFF_FILE_BYTES) {
        return too_large(builtin_bytes.size(), public_bytes.size());
    }
    const bool builtin_binary = is_binary(builtin_bytes);
    const bool public_binary = is_binary(public_bytes);
    if (builtin_binary || public_binary) {
        return sides_note(ContentDiff::Shown::binary, builtin_binary, public_binary, "is binary",
                          "are binary");
    }
    ShownDiff shown;
    const std::string from = support::quote_path(std::string("builtin/").append(rel));
    const std::string to = support::quote_path(std::string("public/").append(rel));
    unified_diff(lines_of(builtin_bytes), lines_of(public_bytes), from, to, shown);
    return shown.take();
}

ContentDiff diff_tree_files(TreeReader& builtin_side, TreeReader& public_side,
                            std::string_view rel) {
    // A first look at the sizes, so that a large file is not read at all.
    const auto size_of = [&](TreeReader& reader) {
        return static_cast<uintmax_t>(reader.open(rel).status.st_size);
    };
    const uintmax_t builtin_size = size_of(builtin_side);
    const uintmax_t public_size = size_of(public_side);
    if (builtin_size > DIFF_FILE_BYTES || public_size > DIFF_FILE_BYTES) {
        return too_large(builtin_size, public_size);
    }
    // The descriptor reading checks that the file lies beneath its tree, and reads it only
    // then; a file that grew past its bound since the look fails it.
    using Outside = TreeReader::Outside;
    Descriptor b, p;
    try {
        b = builtin_side.read_descriptor(rel, Outside::skip);
        p = public_side.read_descriptor(rel, Outside::skip);
    } catch (const support::FileTooLarge&) {
        return note(ContentDiff::Shown::changed,
                    "(no diff shown: a file changed while it was read)");
    }
    if (!b.beneath || !p.beneath) {
        return sides_note(ContentDiff::Shown::outside, !b.beneath, !p.beneath,
                          "is a symbolic link out of its tree",
                          "are symbolic links out of their trees");
    }
    // Equal by now: one of them was changed since the comparison that found them different.
    if (b.bytes.size() != builtin_size || p.bytes.size() != public_size || b.bytes == p.bytes) {
        return note(ContentDiff::Shown::changed,
                    "(no diff shown: a file changed while it was read)");
    }
    return content_diff(b.bytes, p.bytes, rel);
}

}  // namespace sdk::cli::zel_sync::detail

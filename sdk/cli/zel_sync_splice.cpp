// Rebuilding the public ip.yml: builtin content with the public side's own header block,
// version line, test_dir line and tests block. Recognises the exempt lines by the same rules as
// the normalizer, so that splicing and then normalizing gives the builtin's normalized form.
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "support/text.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

using support::indentation;
using support::lstrip;
using support::split_lines;
using support::strip;

bool is_header_line(std::string_view line) {
    const std::string_view left = lstrip(line);
    return left.empty() || left.front() == '#';
}

bool is_blank(std::string_view line) { return strip(line).empty(); }

size_t header_length(const std::vector<std::string_view>& lines) {
    size_t n = 0;
    while (n < lines.size() && is_header_line(lines[n])) ++n;
    return n;
}

enum class LineKind { other, version, test_dir, tests };

LineKind classify(std::string_view line, size_t indent) {
    const std::string_view stripped = strip(line);
    if (indent == 0) {
        return stripped.starts_with("version:") ? LineKind::version : LineKind::other;
    }
    if (stripped.starts_with("test_dir:")) return LineKind::test_dir;
    if (stripped == "tests:") return LineKind::tests;
    return LineKind::other;
}

// Walks the body (the lines after the header block) and calls `on_line(line, kind)` for every
// line outside a tests block and `on_block(line)` for every line inside one (the tests line
// itself comes through `on_line` as LineKind::tests).
template <typename OnLine, typename OnBlock>
void walk_body(const std::vector<std::string_view>& lines, OnLine on_line, OnBlock on_block) {
    bool in_block = false;
    size_t block_indent = 0;
    for (size_t i = header_length(lines); i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t indent = indentation(line);
        if (in_block) {
            if (is_blank(line) || indent > block_indent) {
                on_block(line);
                continue;
            }
            in_block = false;
        }
        const LineKind kind = classify(line, indent);
        if (kind == LineKind::tests) {
            in_block = true;
            block_indent = indent;
        }
        on_line(line, kind);
    }
}

void append(std::vector<std::string_view>& out, const std::vector<std::string>& lines) {
    out.insert(out.end(), lines.begin(), lines.end());
}

}  // namespace

std::vector<std::string> header(std::string_view text) {
    const auto lines = split_lines(text);
    return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(header_length(lines))};
}

ExemptLines exempt_lines(std::string_view text) {
    ExemptLines parts;
    walk_body(
        split_lines(text),
        [&](std::string_view line, LineKind kind) {
            switch (kind) {
                case LineKind::version:
                    parts.version.assign(1, std::string(line));
                    break;
                case LineKind::test_dir:
                    parts.test_dir.assign(1, std::string(line));
                    break;
                case LineKind::tests:
                    parts.tests.assign(1, std::string(line));
                    break;
                case LineKind::other:
                    break;
            }
        },
        [&](std::string_view line) { parts.tests.emplace_back(line); });
    return parts;
}

std::string splice_public_ip_yml(std::string_view builtin_text, std::string_view public_text) {
    const std::vector<std::string> public_header = header(public_text);
    const ExemptLines public_parts = exempt_lines(public_text);

    std::vector<std::string_view> out(public_header.begin(), public_header.end());
    walk_body(
        split_lines(builtin_text),
        [&](std::string_view line, LineKind kind) {
            switch (kind) {
                case LineKind::version:
                    if (public_parts.version.empty()) {
                        out.push_back(line);
                    } else {
                        append(out, public_parts.version);
                    }
                    break;
                case LineKind::test_dir:
                    if (public_parts.test_dir.empty()) {
                        out.push_back(line);
                    } else {
                        append(out, public_parts.test_dir);
                    }
                    append(out, public_parts.tests);
                    break;
                case LineKind::tests:
                    // The builtin's own tests block never reaches the public copy.
                    break;
                case LineKind::other:
                    out.push_back(line);
                    break;
            }
        },
        [](std::string_view) {});
    return support::rejoin_lines(out);
}

}  // namespace sdk::cli::zel_sync::detail

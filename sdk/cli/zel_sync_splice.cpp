// Rebuilding the public ip.yml: builtin content with the public side's own header block,
// version line, test_dir line and tests block. The exempt lines are judged by the descriptor
// grammar that the normalizer uses, so that splicing and then normalizing gives the builtin's
// normalized form.
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync_descriptor.hpp"
#include "support/text.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

using descriptor::LineKind;

// Calls `on_line(line, kind)` for every line of `text`, in order.
template <typename OnLine>
void for_each_line(std::string_view text, OnLine on_line) {
    descriptor::LineClassifier lines;
    size_t pos = 0;
    std::string_view line;
    while (support::next_line(text, pos, line)) on_line(line, lines.next(line));
}

void append(std::vector<std::string_view>& out, const std::vector<std::string>& lines) {
    out.insert(out.end(), lines.begin(), lines.end());
}

}  // namespace

std::vector<std::string> header(std::string_view text) {
    std::vector<std::string> lines;
    for_each_line(text, [&](std::string_view line, LineKind kind) {
        if (kind == LineKind::header) lines.emplace_back(line);
    });
    return lines;
}

ExemptLines exempt_lines(std::string_view text) {
    ExemptLines parts;
    for_each_line(text, [&](std::string_view line, LineKind kind) {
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
            case LineKind::tests_block:
                parts.tests.emplace_back(line);
                break;
            case LineKind::header:
            case LineKind::other:
                break;
        }
    });
    return parts;
}

std::string splice_public_ip_yml(std::string_view builtin_text, std::string_view public_text) {
    const std::vector<std::string> public_header = header(public_text);
    const ExemptLines public_parts = exempt_lines(public_text);

    std::vector<std::string_view> out(public_header.begin(), public_header.end());
    for_each_line(builtin_text, [&](std::string_view line, LineKind kind) {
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
            case LineKind::other:
                out.push_back(line);
                break;
            case LineKind::header:
            case LineKind::tests:
            case LineKind::tests_block:
                // The builtin's own header block and tests block never reach the public copy.
                break;
        }
    });
    return support::rejoin_lines(out);
}

}  // namespace sdk::cli::zel_sync::detail

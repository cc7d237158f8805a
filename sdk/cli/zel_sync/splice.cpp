// Rebuilding the public ip.yml: builtin content with the public side's own header block,
// version line, test_dir line and tests block. The exempt lines are judged by the descriptor
// grammar that the normalizer uses, so that splicing and then normalizing gives the builtin's
// normalized form.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/cli/zel_sync/descriptor.hpp"
#include "sdk/cli/zel_sync/splice.hpp"
#include "support/text.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

// Calls `on_line(line, kind)` for every line of `text`, in order.
template <typename OnLine>
void for_each_line(std::string_view text, OnLine on_line) {
    LineClassifier lines;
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

namespace {

// Where each exempt part of a text stands, in text order.
struct PartPlaces {
    std::vector<size_t> version;                   // line numbers
    std::vector<size_t> test_dir;                  // line numbers
    std::vector<std::pair<size_t, size_t>> tests;  // first and last line of each block
};

PartPlaces places_of(std::string_view text) {
    PartPlaces places;
    size_t number = 0;
    for_each_line(text, [&](std::string_view, LineKind kind) {
        ++number;
        switch (kind) {
            case LineKind::version:
                places.version.push_back(number);
                break;
            case LineKind::test_dir:
                places.test_dir.push_back(number);
                break;
            case LineKind::tests:
                places.tests.emplace_back(number, number);
                break;
            case LineKind::tests_block:
                places.tests.back().second = number;
                break;
            case LineKind::header:
            case LineKind::other:
                break;
        }
    });
    return places;
}

// The parts of one kind that are dropped: all but the last, and the last too when `no_place`
// says why it has nowhere to go.
void drop(std::vector<DroppedPart>& out, const char* part,
          const std::vector<std::pair<size_t, size_t>>& spans, const char* no_place) {
    for (size_t i = 0; i < spans.size(); ++i) {
        const bool last = i + 1 == spans.size();
        if (last && no_place == nullptr) break;
        out.push_back({part, spans[i].first, spans[i].second,
                       last ? no_place
                            : std::string("only the last ") + part +
                                  " of the public ip.yml is carried over"});
    }
}

std::vector<std::pair<size_t, size_t>> single_lines(const std::vector<size_t>& lines) {
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(lines.size());
    for (const size_t line : lines) spans.emplace_back(line, line);
    return spans;
}

}  // namespace

std::vector<DroppedPart> dropped_public_parts(std::string_view builtin_text,
                                              std::string_view public_text) {
    const PartPlaces b = places_of(builtin_text);
    const PartPlaces p = places_of(public_text);
    std::vector<DroppedPart> out;
    drop(out, "version line", single_lines(p.version),
         b.version.empty() ? "the builtin ip.yml has no version line to put it at" : nullptr);
    drop(out, "test_dir line", single_lines(p.test_dir),
         b.test_dir.empty() ? "the builtin ip.yml has no test_dir line to put it at" : nullptr);
    drop(out, "tests block", p.tests,
         b.test_dir.empty() ? "the builtin ip.yml has no test_dir line to put it after" : nullptr);
    std::sort(out.begin(), out.end(), [](const DroppedPart& x, const DroppedPart& y) {
        return x.first_line < y.first_line;
    });
    return out;
}

}  // namespace sdk::cli::zel_sync::detail

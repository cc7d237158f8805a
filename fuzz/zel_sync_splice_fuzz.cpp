// The splicer on arbitrary descriptor pairs: input is "builtin \0 public" (no NUL: public
// empty), decoded as a sync reads them. Checks that the result is "\n"-terminated, holds no
// line boundary but "\n", and, where the builtin meets the conditions under which a check after
// a sync must pass, normalizes exactly like the builtin; and that every public exempt part that
// the splice is not said to leave out (dropped_public_parts) is in the result, whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/descriptor.hpp"
#include "sdk/cli/zel_sync/splice.hpp"
#include "sdk/cli/zel_sync/writer.hpp"
#include "support/text.hpp"

namespace zs = sdk::cli::zel_sync;
using sdk::cli::zel_sync::detail::LineKind;
using support::indentation;
using support::split_lines;
using support::strip;

namespace {

// The builtin body does not start with a tests line, and (when the public text brings a tests
// block) every builtin test_dir line is followed by a non-blank line no deeper than the public
// tests line, or ends the text.
bool splice_normalizes_like_builtin(std::string_view builtin, std::string_view pub) {
    const auto lines = split_lines(builtin);
    const auto public_tests = zs::detail::exempt_lines(pub).tests;
    const size_t public_indent = public_tests.empty() ? 0 : indentation(public_tests.front());
    zs::detail::LineClassifier classifier;
    bool body_started = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const LineKind kind = classifier.next(lines[i]);
        if (kind == LineKind::header) continue;
        if (kind == LineKind::tests && !body_started) return false;
        body_started = true;
        if (kind == LineKind::test_dir && !public_tests.empty() && i + 1 < lines.size()) {
            const std::string_view next = lines[i + 1];
            if (strip(next).empty() || indentation(next) > public_indent) return false;
        }
    }
    return true;
}

// Every exempt part of `pub` (first and last line, from 1) that the splice is not said to drop
// stands in `out` as a run of whole lines.
bool kept_parts_are_in_the_result(std::string_view builtin, std::string_view pub,
                                  std::string_view out) {
    std::set<size_t> dropped;
    for (const auto& part : zs::detail::dropped_public_parts(builtin, pub))
        dropped.insert(part.first_line);
    const auto pub_lines = split_lines(pub);
    const auto out_lines = split_lines(out);
    std::vector<std::pair<size_t, size_t>> parts;  // 0-based, last included
    zs::detail::LineClassifier classifier;
    for (size_t i = 0; i < pub_lines.size(); ++i) {
        switch (classifier.next(pub_lines[i])) {
            case LineKind::version:
            case LineKind::test_dir:
            case LineKind::tests:
                parts.emplace_back(i, i);
                break;
            case LineKind::tests_block:
                parts.back().second = i;
                break;
            default:
                break;
        }
    }
    for (const auto& [first, last] : parts) {
        if (dropped.contains(first + 1)) continue;
        const auto begin = pub_lines.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = pub_lines.begin() + static_cast<std::ptrdiff_t>(last) + 1;
        if (std::search(out_lines.begin(), out_lines.end(), begin, end) == out_lines.end())
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string builtin = zs::detail::descriptor_text(input.substr(0, nul));
    const std::string pub = nul == std::string_view::npos
                                ? std::string()
                                : zs::detail::descriptor_text(input.substr(nul + 1));

    const std::string out = zs::detail::splice_public_ip_yml(builtin, pub);
    if (out.empty() || out.back() != '\n') std::abort();
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t len = support::line_boundary_length(std::string_view(out).substr(i));
        if (len != 0 && !(out[i] == '\n' && len == 1)) std::abort();
    }
    if (splice_normalizes_like_builtin(builtin, pub) &&
        zs::normalize_ip_yml(out) != zs::normalize_ip_yml(builtin)) {
        std::abort();
    }
    if (!kept_parts_are_in_the_result(builtin, pub, out)) std::abort();
    return 0;
}

// The ip.yml normalizer and the comparison of the two trees' shared sets.
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync_files.hpp"
#include "support/failures.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;
namespace su = support;

namespace sdk::cli::zel_sync {
namespace {

// Against a literal, so that the comparison compiles to a few instructions.
template <size_t N>
bool starts_with(std::string_view s, const char (&prefix)[N]) {
    return s.size() >= N - 1 && std::memcmp(s.data(), prefix, N - 1) == 0;
}

size_t combine(size_t seed, size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::string to_string(const Drift& drift) {
    std::string out;
    out.reserve(drift.kind.size() + drift.path.size() + drift.detail.size() + 5);
    out.append("[").append(drift.kind).append("] ").append(drift.path);
    if (!drift.detail.empty()) out.append(": ").append(drift.detail);
    return out;
}

size_t DriftHash::operator()(const Drift& drift) const noexcept {
    const std::hash<std::string> h;
    return combine(combine(h(drift.kind), h(drift.path)), h(drift.detail));
}

std::string normalize_ip_yml(std::string_view text) {
    // One pass that appends what it keeps: descriptors can be large, and a list of all their
    // lines would cost more than the scan itself.
    std::string out;
    out.reserve(text.size() + 1);
    bool leading = true;  // still in the blank and comment lines that open the file
    std::optional<size_t> tests_indent;
    size_t pos = 0;
    std::string_view line;
    while (su::next_line(text, pos, line)) {
        const std::string_view left = su::lstrip(line);
        if (leading) {
            if (left.empty() || left.front() == '#') continue;  // blank or a comment
            leading = false;
        }
        const std::string_view stripped = su::rstrip(left);
        const bool indented = left.size() != line.size();
        if (tests_indent) {
            if (stripped.empty() || (indented && su::indentation(line) > *tests_indent)) continue;
            tests_indent.reset();
        }
        if (!indented && starts_with(stripped, "version:")) continue;
        if (indented && starts_with(stripped, "test_dir:")) continue;
        if (indented && stripped == "tests:") {
            tests_indent = su::indentation(line);
            continue;
        }
        out.append(line).push_back('\n');
    }
    if (out.empty()) out.push_back('\n');
    return out;
}

std::vector<Drift> compare_trees(const fs::path& builtin_tree, const fs::path& public_tree) {
    detail::refuse_overlap(builtin_tree, public_tree);
    const std::vector<std::string> b_files = detail::shared_rel_paths(builtin_tree);
    const std::vector<std::string> p_files = detail::shared_rel_paths(public_tree);

    std::vector<Drift> missing_in_public, missing_in_builtin;
    std::vector<const std::string*> both;
    size_t i = 0, j = 0;
    while (i < b_files.size() || j < p_files.size()) {
        if (j == p_files.size() ||
            (i < b_files.size() && detail::rel_path_less(b_files[i], p_files[j]))) {
            missing_in_public.push_back({"missing-in-public", b_files[i++], ""});
        } else if (i == b_files.size() || detail::rel_path_less(p_files[j], b_files[i])) {
            missing_in_builtin.push_back({"missing-in-builtin", p_files[j++], ""});
        } else {
            both.push_back(&b_files[i]);
            ++i;
            ++j;
        }
    }

    std::vector<Drift> drifts = std::move(missing_in_public);
    drifts.insert(drifts.end(), std::make_move_iterator(missing_in_builtin.begin()),
                  std::make_move_iterator(missing_in_builtin.end()));
    if (both.empty()) return drifts;
    detail::TreeReader b_tree(builtin_tree), p_tree(public_tree);
    for (const std::string* rel : both) {
        if (*rel == "ip.yml") {
            const std::string na =
                normalize_ip_yml(su::decode_utf8_replace(detail::read_all(b_tree.open(*rel))));
            const std::string nb =
                normalize_ip_yml(su::decode_utf8_replace(detail::read_all(p_tree.open(*rel))));
            if (na != nb) drifts.push_back({"ip-yml-content", *rel, detail::unified_diff(na, nb)});
            continue;
        }
        const detail::PairOutcome outcome = detail::same_file(b_tree, p_tree, *rel);
        if (outcome.failure) std::rethrow_exception(outcome.failure);
        if (!outcome.same) drifts.push_back({"content", *rel, "byte content differs"});
    }
    return drifts;
}

namespace detail {

std::optional<std::string> read_version(const fs::path& root) {
    std::string text;
    try {
        text = su::decode_utf8_replace(read_file(root / "ip.yml"));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    for (const std::string_view line : su::split_lines(text)) {
        if (!starts_with(line, "version:")) continue;
        std::string_view value = su::strip(line.substr(line.find(':') + 1));
        while (!value.empty() && (value.front() == '\'' || value.front() == '"'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\'' || value.back() == '"'))
            value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace detail
}  // namespace sdk::cli::zel_sync

// The comparison of the two trees' shared sets.
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync_descriptor.hpp"
#include "sdk/cli/zel_sync_files.hpp"
#include "support/failures.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;
namespace su = support;

namespace sdk::cli::zel_sync {
namespace {

// The shifted seed makes the result depend on argument order, so the same two hashes taken the
// other way round normally give another value.
size_t combine(size_t seed, size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::string to_string(const Drift& drift) {
    std::string out;
    // The 5 is the fixed text: "[" is 1, "] " is 2 and ": " is 2, so the appends below fit without
    // growing the string.
    out.reserve(drift.kind.size() + drift.path.size() + drift.detail.size() + 5);
    out.append("[").append(drift.kind).append("] ").append(drift.path);
    if (!drift.detail.empty()) out.append(": ").append(drift.detail);
    return out;
}

size_t DriftHash::operator()(const Drift& drift) const noexcept {
    const std::hash<std::string> h;
    return combine(combine(h(drift.kind), h(drift.path)), h(drift.detail));
}

std::vector<Drift> compare_trees(const fs::path& builtin_tree, const fs::path& public_tree) {
    detail::refuse_overlap(builtin_tree, public_tree);
    const std::vector<std::string> b_files = detail::shared_rel_paths(builtin_tree);
    const std::vector<std::string> p_files = detail::shared_rel_paths(public_tree);

    std::vector<Drift> missing_in_public, missing_in_builtin;
    std::vector<const std::string*> both;
    size_t i = 0, j = 0;
    while (i < b_files.size() || j < p_files.size()) {
        // A merge of two lists that must both be sorted by rel_path_less. The end tests come first
        // so that neither index is read past its list. With a, c in builtin and b, c in public, a
        // is missing in public, b is missing in builtin and c is in both.
        if (j == p_files.size() ||
            (i < b_files.size() && detail::rel_path_less(b_files[i], p_files[j]))) {
            missing_in_public.push_back({"missing-in-public", b_files[i++], ""});
        } else if (i == b_files.size() || detail::rel_path_less(p_files[j], b_files[i])) {
            missing_in_builtin.push_back({"missing-in-builtin", p_files[j++], ""});
        } else {
            // Points into b_files, which must stay unchanged until the loop over `both` is done.
            both.push_back(&b_files[i]);
            ++i;
            ++j;
        }
    }

    // The result lists files missing in public, then those missing in builtin, then differing
    // contents, each group in path order.
    std::vector<Drift> drifts = std::move(missing_in_public);
    drifts.insert(drifts.end(), std::make_move_iterator(missing_in_builtin.begin()),
                  std::make_move_iterator(missing_in_builtin.end()));
    // A missing root lists no files, so this returns before a reader is opened on it.
    if (both.empty()) return drifts;
    detail::TreeReader b_tree(builtin_tree), p_tree(public_tree);
    for (const std::string* rel : both) {
        // Only the descriptor at the root matches; one in a subdirectory is compared byte for
        // byte.
        if (*rel == "ip.yml") {
            const std::string na =
                normalize_ip_yml(su::decode_utf8_replace(detail::read_all(b_tree.open(*rel))));
            const std::string nb =
                normalize_ip_yml(su::decode_utf8_replace(detail::read_all(p_tree.open(*rel))));
            if (na != nb) drifts.push_back({"ip-yml-content", *rel, detail::unified_diff(na, nb)});
            continue;
        }
        const detail::PairOutcome outcome = detail::same_file(b_tree, p_tree, *rel);
        // One failed pair ends the whole comparison, and the drifts found so far are dropped.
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
        // Other exception types still reach the caller.
        return std::nullopt;
    }
    return descriptor::first_version(text);
}

}  // namespace detail
}  // namespace sdk::cli::zel_sync

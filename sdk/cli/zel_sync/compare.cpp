// The comparison of the two trees' shared sets.
#include "sdk/cli/zel_sync/compare.hpp"
#include "sdk/cli/zel_sync/diff.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/descriptor.hpp"
#include "sdk/cli/zel_sync/pool.hpp"
#include "sdk/cli/zel_sync/progress.hpp"
#include "sdk/cli/zel_sync/reader.hpp"
#include "sdk/cli/zel_sync/relpath.hpp"
#include "sdk/cli/zel_sync/shared_files.hpp"
#include "sdk/cli/zel_sync/warnings.hpp"
#include "support/failures.hpp"
#include "support/quote.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;
namespace su = support;

namespace sdk::cli::zel_sync {
namespace {

size_t combine(size_t seed, size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

namespace {

// A line of a finding's detail as it is shown: a line of the descriptor diff that holds a
// control or invisible format character is quoted after its marker (" ", "-" or "+"), any other
// such line whole; every other line as it is.
void append_detail_line(std::string& out, std::string_view line) {
    std::string quoted = su::quote_text(line);
    if (quoted.size() == line.size()) {  // nothing to quote: the line as it is
        out.append(line);
        return;
    }
    const bool marked = line.front() == ' ' || line.front() == '-' || line.front() == '+';
    if (marked) {
        out.push_back(line.front());
        quoted = su::quote_text(line.substr(1));
    }
    out.append(quoted);
}

}  // namespace

std::string_view to_string(DriftKind kind) noexcept {
    switch (kind) {
        case DriftKind::missing_in_public:
            return "missing-in-public";
        case DriftKind::missing_in_builtin:
            return "missing-in-builtin";
        case DriftKind::content:
            return "content";
        case DriftKind::ip_yml_content:
            return "ip-yml-content";
    }
    return "";
}

std::string to_string(const Drift& drift) {
    const std::string_view kind = to_string(drift.kind);
    std::string out;
    out.reserve(kind.size() + drift.path.size() + drift.detail.size() + 5);
    out.append("[").append(kind).append("] ").append(su::quote_path(drift.path));
    if (drift.detail.empty()) return out;
    out.append(": ");
    std::string_view rest = drift.detail;
    while (true) {
        const size_t end = rest.find('\n');
        append_detail_line(out, rest.substr(0, end));
        if (end == std::string_view::npos) break;
        out.push_back('\n');
        rest.remove_prefix(end + 1);
    }
    return out;
}

size_t DriftHash::operator()(const Drift& drift) const noexcept {
    const std::hash<std::string> h;
    return combine(combine(std::hash<DriftKind>{}(drift.kind), h(drift.path)), h(drift.detail));
}

namespace {

// A descriptor that lies outside its tree: a symbolic link can lead it to any file this user
// may read (the environment of a CI job in /proc, a private key), and its text is never shown.
// The public one is not even read: it is drift in itself, which a sync replaces with a regular
// file. The builtin one is read, as every builtin file is read through its links, and compared.
std::optional<Drift> compare_descriptors(detail::TreeReader& b_tree, detail::TreeReader& p_tree,
                                         const std::string& rel) {
    using Outside = detail::TreeReader::Outside;
    const detail::Descriptor b = b_tree.read_descriptor(rel, Outside::read);
    const detail::Descriptor p = p_tree.read_descriptor(rel, Outside::skip);
    if (!p.beneath) {
        return Drift{DriftKind::ip_yml_content, rel,
                     "the public ip.yml is a symbolic link out of its tree; its text is not "
                     "read or shown, and a sync replaces it with a regular file"};
    }
    const std::string na = normalize_ip_yml(su::decode_utf8_replace(b.bytes));
    const std::string nb = normalize_ip_yml(su::decode_utf8_replace(p.bytes));
    if (na == nb) return std::nullopt;
    if (!b.beneath) {
        return Drift{DriftKind::ip_yml_content, rel,
                     "the normalized descriptors differ; the builtin ip.yml is a symbolic link "
                     "out of its tree, so the diff is not shown"};
    }
    return Drift{DriftKind::ip_yml_content, rel, detail::unified_diff(na, nb)};
}

// The finding for the path `rel` present in both trees, if any. Throws when a file cannot be
// read.
std::optional<Drift> compare_pair(detail::TreeReader& b_tree, detail::TreeReader& p_tree,
                                  const std::string& rel) {
    if (rel == "ip.yml") return compare_descriptors(b_tree, p_tree, rel);
    const detail::PairOutcome outcome = detail::same_file(b_tree, p_tree, rel);
    if (outcome.failure) std::rethrow_exception(outcome.failure);
    if (outcome.same) return std::nullopt;
    return Drift{DriftKind::content, rel, "byte content differs"};
}

// What the comparison of one pair found: a finding, or none.
struct PairFinding {
    bool drifts = false;
    Drift drift;
};

PairFinding finding_of(std::optional<Drift> drift) {
    if (!drift) return {};
    return {true, std::move(*drift)};
}

// The pair comparison of one thread, with its own two readers: what it found, or none where it
// could not be compared (the calling thread then compares the pair in its turn).
class PairWorker {
  public:
    PairWorker(const detail::Trees& trees, const detail::SharedSet& files,
               const std::vector<uint32_t>& pairs, detail::Shortage& shortage) noexcept
        : files_(files), pairs_(pairs), shortage_(shortage) {
        try {
            readers_.emplace(trees.builtin, trees.public_);
        } catch (...) {
            shortage_.note(std::current_exception());  // every pair is left to the caller
        }
    }

    detail::Worked<PairFinding> operator()(size_t item) noexcept {
        if (!readers_) return {};
        try {
            return {true, finding_of(compare_pair(readers_->builtin_side, readers_->public_side,
                                                  files_.rel(pairs_[item], rel_)))};
        } catch (...) {
            shortage_.note(std::current_exception());
            return {};
        }
    }

  private:
    const detail::SharedSet& files_;
    const std::vector<uint32_t>& pairs_;  // indices into files_
    std::string rel_;                     // the path of the pair compared, this thread's own
    detail::Shortage& shortage_;
    std::optional<detail::TreeReaders> readers_;
};

// A builtin file that a link leads out of the SDK checkout is compared as the tree holds it, and
// said to be what a sync will refuse to publish.
void warn_of_files_outside(const detail::Trees& trees, const detail::SharedSet& files,
                           detail::TreeReader& reader, const CompareOptions& options) {
    std::string buf;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!files.is_link(i)) continue;
        const std::string& rel = files.rel(i, buf);
        std::optional<std::string> where;
        try {
            where = reader.outside_of(rel, trees.checkout);
        } catch (const std::system_error&) {
            continue;  // a file that cannot be opened fails where it is compared, if it is
        }
        if (!where) continue;
        std::string warning = trees.builtin.shown(rel) +
                              " is a symbolic link out of the SDK checkout, to " +
                              su::quote_path(*where) + "; a sync refuses to publish it";
        detail::warn(options.warnings, std::move(warning));
    }
}

}  // namespace

std::vector<Drift> compare_trees(const fs::path& builtin_tree, const fs::path& public_tree,
                                 CompareOptions options) {
    return detail::compare_opened(detail::open_trees(builtin_tree, public_tree), options);
}

namespace detail {

std::vector<Drift> compare_opened(const Trees& trees, CompareOptions options) {
    const size_t threads = thread_count();
    const SharedSets sets = shared_sets(trees, threads);
    const SharedSet& b_files = sets.builtin;
    const SharedSet& p_files = sets.public_;
    TreeReader b_tree(trees.builtin), p_tree(trees.public_);
    warn_of_dangling_links(trees, sets, options.warnings);
    warn_of_files_outside(trees, b_files, b_tree, options);

    std::vector<Drift> missing_in_public, missing_in_builtin;
    std::vector<uint32_t> both;  // indices into b_files, each path in both sets
    // Each side's path composed once, when its index moves on.
    std::string b_rel, p_rel;
    size_t i = 0, j = 0;
    if (i < b_files.size()) b_files.rel(i, b_rel);
    if (j < p_files.size()) p_files.rel(j, p_rel);
    const auto next_b = [&] {
        if (++i < b_files.size()) b_files.rel(i, b_rel);
    };
    const auto next_p = [&] {
        if (++j < p_files.size()) p_files.rel(j, p_rel);
    };
    while (i < b_files.size() || j < p_files.size()) {
        if (j == p_files.size() || (i < b_files.size() && rel_path_less(b_rel, p_rel))) {
            missing_in_public.push_back({DriftKind::missing_in_public, b_rel, ""});
            next_b();
        } else if (i == b_files.size() || rel_path_less(p_rel, b_rel)) {
            missing_in_builtin.push_back({DriftKind::missing_in_builtin, p_rel, ""});
            next_p();
        } else {
            both.push_back(static_cast<uint32_t>(i));  // a set's size fits 32 bits
            next_b();
            next_p();
        }
    }

    std::vector<Drift> drifts = std::move(missing_in_public);
    drifts.insert(drifts.end(), std::make_move_iterator(missing_in_builtin.begin()),
                  std::make_move_iterator(missing_in_builtin.end()));
    if (both.empty()) return drifts;
    const size_t pair_threads = threads_for(both.size());
    ProgressCount progress(options.progress, "compared", both.size());
    side_by_side<PairFinding>(
        both.size(), pair_threads, Pacing(pair_threads * ITEMS_AHEAD_PER_THREAD),
        [&](const Pace&, Shortage& shortage) { return PairWorker(trees, b_files, both, shortage); },
        [&](size_t item) {
            return finding_of(compare_pair(b_tree, p_tree, b_files.rel(both[item], b_rel)));
        },
        [&](size_t, PairFinding found) {
            if (found.drifts) drifts.push_back(std::move(found.drift));
            progress.step();
        });
    return drifts;
}

std::optional<std::string> read_version(const Root& root) {
    std::string text;
    try {
        TreeReader reader(root);
        const Descriptor d = reader.read_descriptor("ip.yml", TreeReader::Outside::skip);
        // A descriptor outside its tree is not read from: its lines are not ours to show.
        if (!d.beneath) return std::nullopt;
        text = su::decode_utf8_replace(d.bytes);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return first_version(text);
}

std::optional<std::string> read_version(const fs::path& root) {
    try {
        return read_version(open_root(root));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

}  // namespace detail
}  // namespace sdk::cli::zel_sync

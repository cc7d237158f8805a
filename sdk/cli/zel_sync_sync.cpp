// Propagation builtin -> public: copies, deletions and the splice of the public descriptor,
// decided from the trees as they are and written through PublicTree, which keeps every write
// inside the public tree and every file whole.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync_files.hpp"
#include "sdk/cli/zel_sync_pool.hpp"
#include "sdk/cli/zel_sync_public_tree.hpp"
#include "sdk/cli/zel_sync_walk.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;
using support::path_text;

namespace sdk::cli::zel_sync {
namespace detail {

std::string descriptor_text(std::string_view bytes) {
    const std::string decoded = support::decode_utf8_replace(bytes);
    std::string text;
    text.reserve(decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] != '\r') {
            text.push_back(decoded[i]);
            continue;
        }
        text.push_back('\n');
        if (i + 1 < decoded.size() && decoded[i + 1] == '\n') ++i;
    }
    return text;
}

}  // namespace detail

namespace {

constexpr std::string_view IP_YML = "ip.yml";

// How long a sync waits for another one that is writing the same public tree.
constexpr int LOCK_WAIT_MS = 5000;

constexpr std::string_view DELETE = "delete (extra in public) ";

// Fewer builtin files than this are synced on the calling thread alone.
constexpr size_t FEWEST_FILES_FOR_THREADS = 8;

// Staged copies per thread that may wait for their turn (each holds an open unnamed file).
constexpr size_t STAGED_PER_THREAD = 4;

// What a worker found out about one builtin file ahead of its turn.
struct Decision {
    enum class Kind { undecided, same, differs, missing } kind = Kind::undecided;
    std::optional<detail::StagedCopy> staged;  // the copy, when it could be made ahead
};

// The comparisons (and copies) of one thread, with its own readers of both trees. Everything
// that fails here is left undecided, and the calling thread does it again in its turn.
class SyncWorker {
  public:
    SyncWorker(const fs::path& builtin_tree, const fs::path& public_tree, int stage_fd,
               bool dry_run, const std::vector<std::string>& files) noexcept
        : stage_fd_(stage_fd), dry_run_(dry_run), files_(files) {
        try {
            readers_.emplace(builtin_tree, public_tree);
        } catch (...) {
            // Without readers every file is left to the calling thread.
        }
    }

    Decision operator()(size_t item) noexcept {
        const std::string& rel = files_[item];
        if (!readers_ || rel == IP_YML) return {};
        try {
            std::optional<detail::SourceFile> source;
            Decision decision{Decision::Kind::missing, {}};
            if (const auto dst = readers_->public_side.open_if_regular(rel)) {
                source = readers_->builtin_side.open(rel);
                if (detail::same_bytes(*source, *dst, false)) return {Decision::Kind::same, {}};
                decision.kind = Decision::Kind::differs;
            }
            if (dry_run_) return decision;
            try {
                if (!source) source = readers_->builtin_side.open(rel);
                decision.staged.emplace(stage_fd_, *source, try_reflink_);
            } catch (...) {
                // Copied in its turn instead, where a lasting failure is met again.
            }
            return decision;
        } catch (...) {
            return {};
        }
    }

  private:
    int stage_fd_;
    bool dry_run_;
    const std::vector<std::string>& files_;
    std::optional<detail::TreeReaders> readers_;
    bool try_reflink_ = true;
};

class Sync {
  public:
    Sync(const fs::path& builtin_tree, const fs::path& public_tree, bool dry_run)
        : builtin_tree_(builtin_tree),
          public_tree_(public_tree),
          dry_run_(dry_run),
          writer_(public_tree),
          source_(builtin_tree),
          target_(public_tree) {
        if (!dry_run_) writer_.lock(LOCK_WAIT_MS);
        // Listed only once the lock is held: another sync may have changed the public tree.
        threads_ = detail::thread_count();
        detail::TreeGuards guards = detail::guard_against_overlap(builtin_tree, public_tree);
        guards.builtin.strict = true;
        detail::SharedSets sets = detail::shared_sets(builtin_tree, public_tree, threads_, guards);
        b_files_ = std::move(sets.builtin);
        p_files_ = std::move(sets.public_);
        if (b_files_.size() < FEWEST_FILES_FOR_THREADS) threads_ = 1;
    }

    std::vector<std::string> run() {
        if (threads_ <= 1) {
            for (const std::string& rel : b_files_) take(rel, {});
        } else {
            detail::run_in_order<Decision>(
                b_files_.size(), threads_, threads_ * STAGED_PER_THREAD,
                [&] {
                    return SyncWorker(builtin_tree_, public_tree_, writer_.root_fd(), dry_run_,
                                      b_files_);
                },
                [&](size_t item, Decision decision) {
                    take(b_files_[item], std::move(decision));
                    return true;
                });
        }
        std::vector<std::string> extra;
        std::set_difference(p_files_.begin(), p_files_.end(), b_files_.begin(), b_files_.end(),
                            std::back_inserter(extra), detail::rel_path_less);
        for (const std::string& rel : extra) {
            if (!deleted_.contains(rel)) remove(rel);
        }
        return std::move(actions_);
    }

  private:
    // One builtin file in its turn, with what a worker may have found out about it already.
    void take(const std::string& rel, Decision decision) {
        if (rel == IP_YML) {
            splice(rel);  // the public descriptor is spliced, never copied
        } else if (decision.kind == Decision::Kind::same) {
            return;
        } else {
            copy(rel, decision);
        }
    }

    void splice(const std::string& rel) {
        const std::string b_text = detail::descriptor_text(detail::read_all(source_.open(rel)));
        std::string p_text;
        if (const auto dst = target_.open_if_regular(rel)) {
            p_text = detail::descriptor_text(detail::read_all(*dst));
        }
        if (normalize_ip_yml(b_text) == normalize_ip_yml(p_text)) return;
        actions_.push_back("splice ip.yml (exempt lines preserved): " +
                           path_text(public_tree_ / fs::path(IP_YML)));
        if (!dry_run_) writer_.write_durable(rel, detail::splice_public_ip_yml(b_text, p_text));
    }

    void copy(const std::string& rel, Decision& decision) {
        // The builtin file is opened only when there is something to compare it with or to
        // copy, so a dry run names a copy even of a file that the real run could not read.
        std::optional<detail::SourceFile> source;
        if (decision.kind == Decision::Kind::undecided) {
            if (const auto dst = target_.open_if_regular(rel)) {
                source = source_.open(rel);
                if (detail::same_bytes(*source, *dst, false)) return;
            } else {
                clear_the_way(rel);
            }
        } else if (decision.kind == Decision::Kind::missing) {
            clear_the_way(rel);
        }
        actions_.push_back("copy " + path_text(rel));
        if (dry_run_) return;
        if (decision.staged && writer_.put_staged(rel, *decision.staged)) return;
        if (!source) source = source_.open(rel);
        writer_.copy_in(rel, *source);
    }
    // What stands where the copy of `rel` must go (a file where it needs a directory, or a
    // directory of extra files where it needs the file) goes first, logged as a deletion.
    void clear_the_way(const std::string& rel) {
        const auto obstacle = writer_.obstacle(rel);
        if (!obstacle || deleted_.contains(obstacle->rel)) return;
        if (!obstacle->is_dir) {
            remove(obstacle->rel);
            return;
        }
        const std::string below = obstacle->rel + "/";
        auto it = std::lower_bound(p_files_.begin(), p_files_.end(), below, detail::rel_path_less);
        for (; it != p_files_.end() && it->starts_with(below); ++it) remove(*it);
        deleted_.insert(obstacle->rel);
        if (!dry_run_) writer_.remove_empty_tree(obstacle->rel);
    }

    void remove(const std::string& rel) {
        actions_.push_back(std::string(DELETE) + path_text(rel));
        deleted_.insert(rel);
        if (!dry_run_) writer_.remove(rel);
    }

    fs::path builtin_tree_;
    fs::path public_tree_;
    bool dry_run_;
    size_t threads_ = 1;
    detail::PublicTree writer_;
    detail::TreeReader source_;
    detail::TreeReader target_;
    std::vector<std::string> b_files_;
    std::vector<std::string> p_files_;
    std::vector<std::string> actions_;
    std::set<std::string> deleted_;  // public paths removed out of turn, to make way
};

}  // namespace

std::vector<std::string> sync_trees(const fs::path& builtin_tree, const fs::path& public_tree,
                                    SyncOptions options) {
    (void)detail::guard_against_overlap(builtin_tree, public_tree);  // before the lock is taken
    return Sync(builtin_tree, public_tree, options.dry_run).run();
}

}  // namespace sdk::cli::zel_sync

// Propagation builtin -> public: the plan (what to copy, delete and splice, decided before the
// first write), carried out in log order through PublicTree, which keeps every write inside the
// public tree and every file whole.
//
// With several threads, workers compare the files of the copy steps ahead of their turn and
// stage the copies that are needed in their destination directories; the calling thread takes
// the steps in order. Threads change the speed, never the outcome: whatever fails on a worker
// is done again in its turn, and once the system runs short of space, descriptors or memory
// (anywhere), the workers are stopped, every staged copy let go, and the rest of the run is done
// on the calling thread alone, as a run on one thread would do it.
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/files.hpp"
#include "sdk/cli/zel_sync/plan.hpp"
#include "sdk/cli/zel_sync/pool.hpp"
#include "sdk/cli/zel_sync/public_tree.hpp"
#include "sdk/cli/zel_sync/stage.hpp"
#include "sdk/cli/zel_sync/sync.hpp"
#include "sdk/cli/zel_sync/walk.hpp"
#include "support/output.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"

namespace fs = std::filesystem;
using support::quote_path;

namespace sdk::cli::zel_sync {
namespace {

// How long a sync waits for another one that is writing the same public tree.
constexpr int LOCK_WAIT_MS = 5000;

constexpr std::string_view DELETE = "delete (extra in public) ";

// Steps that may be worked on ahead of the one in its turn, per thread: enough that the
// workers rarely wait for the calling thread where its part is small (comparisons that find
// the same bytes), and few enough that the decisions stay small.
constexpr size_t AHEAD_PER_THREAD = 32;

// Steps per thread ahead of the one in its turn that a worker may stage a copy for (each holds
// an open unnamed file until then).
constexpr size_t STAGED_PER_THREAD = 8;

// The most that staged copies hold at once on the public file system.
constexpr std::uint64_t STAGED_BYTES = std::uint64_t{64} << 20;

// A failure that says the system is short of something that several threads use more of than
// one: space, descriptors, memory. Met by a worker or by the calling thread while workers run,
// it may be theirs; one thread must meet it again before it counts.
bool short_of_resources(const std::exception_ptr& failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::system_error& e) {
        const int err = e.code().value();
        return e.code().category() == std::generic_category() &&
               (err == ENOSPC || err == EDQUOT || err == EMFILE || err == ENFILE || err == ENOMEM);
    } catch (...) {
        return false;
    }
}

// What a worker found out about one copy step ahead of its turn.
struct Decision {
    enum class Kind { undecided, same, differs } kind = Kind::undecided;
    std::optional<detail::StagedCopy> staged;  // the copy, when it could be made ahead
};

// The comparisons (and copies) of one thread, with its own readers of both trees. Everything
// that fails here is left undecided, for the calling thread to do in its turn; a shortage of
// resources also raises `short_of` for everybody.
class SyncWorker {
  public:
    SyncWorker(const detail::Trees& trees, const std::vector<detail::Step>& steps, bool dry_run,
               detail::StageBudget& budget, std::atomic<bool>& short_of,
               const detail::Pace& pace) noexcept
        : steps_(steps), dry_run_(dry_run), budget_(budget), short_of_(short_of), pace_(pace) {
        try {
            readers_.emplace(trees.builtin, trees.public_);
        } catch (...) {
            note(std::current_exception());  // without readers every step is left to the caller
        }
    }

    Decision operator()(size_t item) noexcept {
        const detail::Step& step = steps_[item];
        if (!readers_ || step.kind != detail::Step::Kind::copy || short_of_.load()) return {};
        try {
            std::optional<detail::SourceFile> source;
            Decision decision{Decision::Kind::differs, {}};
            if (step.compare) {
                if (const auto dst = readers_->public_side.open_if_regular(step.rel)) {
                    source = readers_->builtin_side.open(step.rel);
                    if (detail::same_bytes(*source, *dst, false)) return {Decision::Kind::same, {}};
                }
            }
            // A staged copy holds a descriptor and room until its turn: made only close to it.
            if (!dry_run_ && pace_.wait_near(item)) stage(step.rel, source, decision);
            return decision;
        } catch (...) {
            note(std::current_exception());
            return {};
        }
    }

  private:
    // Stages the copy in its destination directory, or, when that does not exist yet, in the
    // nearest directory above it that does: the directories made in between pass on to new
    // files what it passes on (group, default ACL), so the copy comes out as one made in its
    // turn (PublicTree checks that this is so when it puts the copy in place).
    void stage(const std::string& rel, std::optional<detail::SourceFile>& source,
               Decision& decision) noexcept {
        try {
            const size_t slash = rel.rfind('/');
            std::string_view dir = slash == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(rel).substr(0, slash);
            int dir_fd = readers_->public_side.dir(dir);
            // A few levels up at most: new directories come a few at a time, and a deep chain
            // of them is not worth a search that grows with its depth.
            for (int up = 0; dir_fd < 0 && errno == ENOENT && !dir.empty() && up < 4; ++up) {
                const size_t slash_up = dir.rfind('/');
                dir = slash_up == std::string_view::npos ? std::string_view()
                                                         : dir.substr(0, slash_up);
                dir_fd = readers_->public_side.dir(dir);
            }
            if (dir_fd < 0) return;
            if (!source) source = readers_->builtin_side.open(rel);
            decision.staged.emplace(dir_fd, *source, try_reflink_, budget_);
        } catch (...) {
            note(std::current_exception());  // copied in its turn instead
        }
    }

    void note(const std::exception_ptr& failure) noexcept {
        if (short_of_resources(failure)) short_of_.store(true);
    }

    const std::vector<detail::Step>& steps_;
    bool dry_run_;
    detail::StageBudget& budget_;
    std::atomic<bool>& short_of_;
    detail::Pace pace_;
    std::optional<detail::TreeReaders> readers_;
    bool try_reflink_ = true;
};

class Sync {
  public:
    Sync(const detail::Trees& trees, SyncOptions options)
        : trees_(trees),
          options_(options),
          writer_(trees.public_),
          source_(trees.builtin),
          target_(trees.public_) {
        if (!options_.dry_run) writer_.lock(LOCK_WAIT_MS);
        // Listed only once the lock is held: another sync may have changed the public tree.
        threads_ = detail::thread_count();
        // Every public file that the builtin lacks is deleted: the builtin view must be whole,
        // and the public tree is written on its root's mount alone.
        detail::SharedSets sets = detail::shared_sets(trees, threads_, true, true);
        threads_ = detail::threads_for(sets.builtin.size());
        plan_ = detail::make_plan(sets.builtin, sets.public_, source_, target_, writer_);
        warn_of_dropped_parts();
    }

    std::vector<std::string> run() {
        size_t next = 0;  // the first step not done yet
        if (threads_ > 1) next = run_on_threads();
        for (; next < plan_.steps.size(); ++next) take(plan_.steps[next], {});
        return std::move(actions_);
    }

  private:
    // Steps on the workers and the calling thread, until all are done or the system runs
    // short; returns the first step not done.
    size_t run_on_threads() {
        std::atomic<bool> short_of{false};
        detail::StageBudget budget(STAGED_BYTES);
        size_t next = 0;
        detail::run_in_order<Decision>(
            plan_.steps.size(), threads_,
            detail::Pacing(threads_ * AHEAD_PER_THREAD, threads_ * STAGED_PER_THREAD),
            [&](const detail::Pace& pace) {
                return SyncWorker(trees_, plan_.steps, options_.dry_run, budget, short_of, pace);
            },
            [&](size_t item, Decision decision) {
                if (short_of.load()) return false;
                const size_t logged = actions_.size();
                try {
                    take(plan_.steps[item], std::move(decision));
                } catch (...) {
                    if (!short_of_resources(std::current_exception())) throw;
                    actions_.resize(logged);  // the step is done again, alone
                    return false;
                }
                next = item + 1;
                return true;
            });
        return next;
    }

    // One step in its turn, with what a worker may have found out about it already.
    void take(const detail::Step& step, Decision decision) {
        switch (step.kind) {
            case detail::Step::Kind::splice:
                actions_.push_back("splice ip.yml (exempt lines preserved): " +
                                   trees_.public_.shown("ip.yml"));
                if (!options_.dry_run) writer_.write_durable(step.rel, plan_.spliced);
                return;
            case detail::Step::Kind::copy:
                copy(step, decision);
                return;
            case detail::Step::Kind::remove:
                actions_.push_back(std::string(DELETE) + quote_path(step.rel));
                if (!options_.dry_run) writer_.remove(step.rel);
                return;
            case detail::Step::Kind::remove_dirs:
                if (!options_.dry_run) writer_.remove_empty_tree(step.rel);
                return;
        }
    }

    void copy(const detail::Step& step, Decision& decision) {
        // The builtin file is opened only when there is something to compare it with or to
        // copy, so a dry run names a copy even of a file that the real run could not read.
        std::optional<detail::SourceFile> source;
        if (decision.kind == Decision::Kind::same) return;
        if (decision.kind == Decision::Kind::undecided && step.compare) {
            if (const auto dst = target_.open_if_regular(step.rel)) {
                source = source_.open(step.rel);
                if (detail::same_bytes(*source, *dst, false)) return;
            }
        }
        actions_.push_back("copy " + quote_path(step.rel));
        if (options_.dry_run) return;
        if (decision.staged && writer_.put_staged(step.rel, *decision.staged, !step.compare))
            return;
        decision.staged.reset();  // its space is free before the copy is made
        if (!source) source = source_.open(step.rel);
        writer_.copy_in(step.rel, *source);
    }

    void warn_of_dropped_parts() {
        const std::string file = trees_.public_.shown("ip.yml");
        for (const detail::DroppedPart& part : plan_.dropped) {
            std::string lines = part.first_line == part.last_line
                                    ? "line " + std::to_string(part.first_line)
                                    : "lines " + std::to_string(part.first_line) + "-" +
                                          std::to_string(part.last_line);
            std::string warning = file + ": the public " + part.part + " (" + lines +
                                  ") is left out of the spliced descriptor: " + part.reason;
            if (options_.warnings != nullptr) {
                options_.warnings->push_back(std::move(warning));
            } else {
                support::print_error("zel_sync: warning: " + warning);
            }
        }
    }

    const detail::Trees& trees_;
    SyncOptions options_;
    size_t threads_ = 1;
    detail::PublicTree writer_;
    detail::TreeReader source_;
    detail::TreeReader target_;
    detail::Plan plan_;
    std::vector<std::string> actions_;
};

}  // namespace

std::vector<std::string> sync_trees(const fs::path& builtin_tree, const fs::path& public_tree,
                                    SyncOptions options) {
    // Before the lock is taken: overlapping trees are refused before anything is touched.
    return detail::sync_opened(detail::open_trees(builtin_tree, public_tree), options);
}

std::vector<std::string> detail::sync_opened(const Trees& trees, SyncOptions options) {
    return Sync(trees, options).run();
}

}  // namespace sdk::cli::zel_sync

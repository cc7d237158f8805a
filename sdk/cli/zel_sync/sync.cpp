// Propagation builtin -> public: the plan (every copy, deletion and splice, decided before the
// first write), carried out in log order through PublicTree, which keeps every write inside the
// public tree and every file whole.
//
// With several threads, workers copy the files of the copy steps ahead of their turn into
// unnamed files in their destination directories (StagedCopy); the calling thread puts them in
// place in log order and does every other step itself. Threads change the speed, never the
// outcome: a copy a worker could not make is made in its turn, and once the system runs short
// of space, descriptors or memory (anywhere), the workers are stopped, every staged copy let go,
// and the rest of the run is done on the calling thread alone, as a run on one thread does it.
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/interrupt.hpp"
#include "sdk/cli/zel_sync/plan.hpp"
#include "sdk/cli/zel_sync/pool.hpp"
#include "sdk/cli/zel_sync/progress.hpp"
#include "sdk/cli/zel_sync/reader.hpp"
#include "sdk/cli/zel_sync/relpath.hpp"
#include "sdk/cli/zel_sync/shared_files.hpp"
#include "sdk/cli/zel_sync/stage.hpp"
#include "sdk/cli/zel_sync/sync.hpp"
#include "sdk/cli/zel_sync/warnings.hpp"
#include "sdk/cli/zel_sync/writer.hpp"
#include "support/failures.hpp"
#include "support/files.hpp"
#include "support/quote.hpp"

namespace fs = std::filesystem;
using support::quote_path;

namespace sdk::cli::zel_sync {
namespace {

// How long a sync waits for another one that is writing the same public tree.
constexpr int LOCK_WAIT_MS = 5000;

// Steps that may be worked on ahead of the one in its turn, per thread: enough that the
// workers rarely wait for the calling thread, and few enough that little waits at any time.
constexpr size_t AHEAD_PER_THREAD = 32;

// Steps per thread ahead of the one in its turn that a worker may stage a copy for (each holds
// an open unnamed file until then).
constexpr size_t STAGED_PER_THREAD = 8;

// The most that staged copies hold at once on the public file system.
constexpr std::uint64_t STAGED_BYTES = std::uint64_t{64} << 20;

// A copy a worker made ahead of its turn, if it could.
struct Staged {
    std::optional<detail::StagedCopy> copy;
};

// The copies of one thread, with its own readers of both trees. Whatever fails here is left to
// the calling thread, which copies the file in its turn; a shortage of resources ends the
// parallel part for everybody.
class SyncWorker {
  public:
    SyncWorker(const detail::Trees& trees, const std::vector<detail::Step>& steps,
               detail::StageBudget& budget, detail::Shortage& shortage,
               const detail::Pace& pace) noexcept
        : steps_(steps),
          budget_(budget),
          shortage_(shortage),
          pace_(pace),
          bound_(trees.source_bound()) {
        try {
            readers_.emplace(trees.builtin, trees.public_, detail::Mounts::refused);
        } catch (...) {
            note(std::current_exception());  // without readers every copy is left to the caller
        }
    }

    detail::Worked<Staged> operator()(size_t item) noexcept {
        const detail::Step& step = steps_[item];
        detail::Worked<Staged> worked{true, {}};
        if (shortage_.met()) return {};
        if (!readers_ || step.kind != detail::Step::Kind::copy) return worked;
        // A staged copy holds a descriptor and room until its turn: made only close to it.
        if (pace_.wait_near(item)) stage(step, worked.result);
        return worked;
    }

  private:
    // Stages the copy in its destination directory, or, when that does not exist yet, in the
    // nearest directory above it that does: the directories made in between pass on to new
    // files what it passes on (group, default ACL), so the copy comes out as one made in its
    // turn (PublicTree checks that this is so when it puts the copy in place).
    void stage(const detail::Step& step, Staged& staged) noexcept {
        const std::string& rel = step.rel;
        try {
            std::string_view dir = detail::parent(rel);
            int dir_fd = readers_->public_side.dir(dir);
            // A few levels up at most: new directories come a few at a time, and a deep chain
            // of them is not worth a search that grows with its depth.
            for (int up = 0; dir_fd < 0 && errno == ENOENT && !dir.empty() && up < 4; ++up) {
                dir = detail::parent(dir);
                dir_fd = readers_->public_side.dir(dir);
            }
            if (dir_fd < 0) return;
            const detail::SourceFile source =
                step.source ? readers_->builtin_side.open_source(rel, bound_, &*step.source)
                            : readers_->builtin_side.open_unlinked_source(rel);
            staged.copy.emplace(dir_fd, source, try_reflink_, budget_);
        } catch (...) {
            note(std::current_exception());  // copied in its turn instead
        }
    }

    void note(const std::exception_ptr& failure) noexcept { (void)shortage_.note(failure); }

    const std::vector<detail::Step>& steps_;
    detail::StageBudget& budget_;
    detail::Shortage& shortage_;
    detail::Pace pace_;
    detail::SourceBound bound_;
    std::optional<detail::TreeReaders> readers_;
    bool try_reflink_ = true;
};

class Sync {
  public:
    Sync(const detail::Trees& trees, SyncOptions options)
        : trees_(trees), options_(options), writer_(trees.public_), source_(trees.builtin) {
        if (options_.dry_run) {
            writer_.require_lockable();
        } else {
            writer_.lock(LOCK_WAIT_MS);
        }
        // Listed only once the lock is held: another sync may have changed the public tree.
        const size_t threads = detail::thread_count();
        // Every public file that the builtin lacks is deleted: the builtin view must be whole,
        // and the public tree is written on its root's mount alone.
        const detail::SharedSets sets =
            detail::shared_sets(trees, threads, {.strict = true, .one_mount = true});
        detail::warn_of_dangling_links(trees, sets, options_.warnings);
        plan_ = detail::make_plan(trees, sets, threads, options_.progress);
        warn_of_dropped_parts();
    }

    std::vector<Action> run(const detail::SyncStages& stages) {
        std::vector<Action> actions;
        size_t copies = 0;
        for (const detail::Step& step : plan_.steps) {
            if (step.kind == detail::Step::Kind::copy) ++copies;
            if (std::optional<Action> action = action_of(step)) actions.push_back(*action);
        }
        if (options_.dry_run) return actions;
        if (stages.planned) stages.planned();
        // From here a signal ends the run between two steps, never inside one (interrupt.hpp).
        const detail::WritesUnderway writing;
        // The copies staged ahead of their turn on the workers, every step taken in its turn
        // here; a copy not staged is made in its turn.
        const size_t threads = detail::threads_for(copies);
        detail::StageBudget budget(STAGED_BYTES);
        detail::ProgressCount progress(options_.progress, "copied", copies);
        size_t taken = 0;  // the steps carried out, in log order
        try {
            detail::side_by_side<Staged>(
                plan_.steps.size(), threads,
                detail::Pacing(threads * AHEAD_PER_THREAD, threads * STAGED_PER_THREAD),
                [&](const detail::Pace& pace, detail::Shortage& shortage) {
                    return SyncWorker(trees_, plan_.steps, budget, shortage, pace);
                },
                [](size_t) { return Staged{}; },
                [&](size_t item, Staged staged) {
                    detail::stop_if_interrupted();
                    take(plan_.steps[item], std::move(staged));
                    taken = item + 1;
                    if (plan_.steps[item].kind == detail::Step::Kind::copy) progress.step();
                });
        } catch (...) {
            tell_done(taken, stages.done);
            throw;
        }
        return actions;
    }

  private:
    // The actions of the first `taken` steps into `done` (when given), as far as memory allows:
    // the failure that ended the run is what the caller must get in any case.
    void tell_done(size_t taken, std::vector<Action>* done) const noexcept {
        if (done == nullptr) return;
        try {
            for (size_t i = 0; i < taken; ++i) {
                if (std::optional<Action> action = action_of(plan_.steps[i]))
                    done->push_back(std::move(*action));
            }
        } catch (...) {
        }
    }

    [[nodiscard]] std::optional<Action> action_of(const detail::Step& step) const {
        switch (step.kind) {
            case detail::Step::Kind::splice:
                return Action{
                    Action::Kind::splice, step.rel,
                    "splice ip.yml (exempt lines preserved): " + trees_.public_.shown("ip.yml")};
            case detail::Step::Kind::copy:
                return Action{Action::Kind::copy, step.rel, "copy " + quote_path(step.rel)};
            case detail::Step::Kind::remove:
                return Action{Action::Kind::remove, step.rel,
                              "delete (extra in public) " + quote_path(step.rel)};
            case detail::Step::Kind::remove_dirs:
                return std::nullopt;
        }
        return std::nullopt;
    }

    // One step in its turn, with the copy a worker may have made of it already.
    void take(const detail::Step& step, Staged staged) {
        switch (step.kind) {
            case detail::Step::Kind::splice:
                writer_.write_durable(step.rel, plan_.spliced);
                return;
            case detail::Step::Kind::copy: {
                if (staged.copy && writer_.put_staged(step.rel, *staged.copy, step.nothing_there))
                    return;
                staged.copy.reset();  // its space is free before the copy is made
                detail::SourceFile source =
                    step.source
                        ? source_.open_source(step.rel, trees_.source_bound(), &*step.source)
                        : source_.open_unlinked_source(step.rel);
                writer_.copy_in(step.rel, source);
                return;
            }
            case detail::Step::Kind::remove:
                writer_.remove(step.rel);
                return;
            case detail::Step::Kind::remove_dirs:
                writer_.remove_empty_tree(step.rel);
                return;
        }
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
            detail::warn(options_.warnings, std::move(warning));
        }
    }

    const detail::Trees& trees_;
    SyncOptions options_;
    detail::PublicTree writer_;
    detail::TreeReader source_;
    detail::Plan plan_;
};

}  // namespace

std::vector<Action> sync_actions(const fs::path& builtin_tree, const fs::path& public_tree,
                                 SyncOptions options) {
    // Before the lock is taken: overlapping trees are refused before anything is touched.
    std::optional<detail::Trees> trees;
    try {
        trees.emplace(detail::open_trees(builtin_tree, public_tree));
    } catch (...) {
        detail::rethrow_as_nothing_written();
    }
    return detail::sync_opened(*trees, options);
}

std::vector<std::string> sync_trees(const fs::path& builtin_tree, const fs::path& public_tree,
                                    SyncOptions options) {
    std::vector<std::string> texts;
    for (Action& action : sync_actions(builtin_tree, public_tree, options))
        texts.push_back(std::move(action.text));
    return texts;
}

std::vector<Action> detail::sync_opened(const Trees& trees, SyncOptions options,
                                        const SyncStages& stages) {
    // The whole plan is made before the first write: whatever ends it has written nothing.
    std::optional<Sync> sync;
    try {
        sync.emplace(trees, options);
    } catch (...) {
        rethrow_as_nothing_written();
    }
    return sync->run(stages);
}

void detail::rethrow_as_nothing_written() {
    // Most derived kinds first, so that each keeps the class it was thrown as.
    try {
        throw;
    } catch (const NothingWritten&) {
        throw;
    } catch (const support::FileNotFound& e) {
        throw Refused<support::FileNotFound>(e);
    } catch (const support::FileTooLarge& e) {
        throw Refused<support::FileTooLarge>(e);
    } catch (const support::ValueError& e) {
        throw Refused<support::ValueError>(e);
    } catch (const std::filesystem::filesystem_error& e) {
        throw Refused<std::filesystem::filesystem_error>(e);
    } catch (const std::system_error& e) {
        throw Refused<std::system_error>(e);
    } catch (const std::bad_alloc& e) {
        throw Refused<std::bad_alloc>(e);
    } catch (const std::invalid_argument& e) {
        throw Refused<std::invalid_argument>(e);
    } catch (const std::length_error& e) {
        throw Refused<std::length_error>(e);
    } catch (const std::out_of_range& e) {
        throw Refused<std::out_of_range>(e);
    } catch (const std::logic_error& e) {
        throw Refused<std::logic_error>(e);
    } catch (const std::runtime_error& e) {
        throw Refused<std::runtime_error>(e);
    }
    // Anything else (an interrupt, which is no failure) goes on as it is.
}

}  // namespace sdk::cli::zel_sync

#include "sdk/cli/zel_sync/plan.hpp"
#include "sdk/cli/zel_sync/splice.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/compare_ahead.hpp"
#include "sdk/cli/zel_sync/progress.hpp"
#include "sdk/cli/zel_sync/public_view.hpp"
#include "sdk/cli/zel_sync/reader.hpp"
#include "sdk/cli/zel_sync/relpath.hpp"
#include "support/failures.hpp"
#include "support/quote.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

constexpr std::string_view IP_YML = "ip.yml";

// What the public view says stands at a copy's destination once the steps before it are done:
// nothing (the copy is certain), something that may be a regular file holding the same bytes (a
// comparison decides), or a symbolic link (judged in its turn against what it then leads to).
enum class There { nothing, file, link };

// A copy or splice before its decision: the builtin file `rel` (reached through a symbolic link,
// which must not lead out of the checkout, when `builtin_link`) and what stands at public rel.
struct Candidate {
    std::string rel;
    There there = There::nothing;
    bool builtin_link = false;
};

class Planner {
  public:
    Planner(const Trees& trees, const SharedSets& sets, size_t threads, Progress* progress)
        : trees_(trees),
          b_files_(sets.builtin),
          p_files_(sets.public_),
          links_to_no_file_(sets.public_links_to_no_file),
          threads_(threads),
          builtin_side_(trees.builtin),
          bound_(trees.source_bound()),
          view_(trees.public_),
          progress_(progress) {}

    // Every step decided in log order, as one thread takes them: for each builtin file in path
    // order, the removals that make way for it, then its copy or splice; then the public files
    // that the builtin lacks; then the links judged against the whole run.
    Plan run() {
        const std::vector<Ahead> ahead =
            compare_ahead(trees_, b_files_, p_files_, threads_, progress_);
        auto next = ahead.begin();
        Beside beside(p_files_);
        std::string b_rel;
        for (size_t i = 0; i < b_files_.size(); ++i) {
            Candidate c{b_files_.rel(i, b_rel), There::nothing, b_files_.is_link(i)};
            if (c.rel == IP_YML) {
                decide_splice(c);
                continue;
            }
            Compared compared;
            if (next != ahead.end() && next->index == i) compared = (next++)->answer;
            c.there = make_way(c.rel, beside.find(c.rel));
            decide_copy(c, compared);
        }
        remove_extras();
        settle_links();
        return std::move(plan_);
    }

  private:
    // ---- What stands in a copy's way ----

    // The position of `rel` in the public shared set, when the gate owns such a file there.
    [[nodiscard]] std::optional<size_t> owned(std::string_view rel) const {
        std::string buf;
        size_t lo = 0, hi = p_files_.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (rel_path_less(p_files_.rel(mid, buf), rel)) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo == p_files_.size() || p_files_.rel(lo, buf) != rel) return std::nullopt;
        return lo;
    }

    // Whatever stands where the copy of `rel` must go is removed first, when the gate owns it
    // all; otherwise the sync is refused here. Says what stands at rel once that is done;
    // `same_path` is rel's position in the public shared set, if it is there.
    There make_way(const std::string& rel, std::optional<size_t> same_path) {
        if (same_path) return p_files_.is_link(*same_path) ? There::link : There::file;
        const PublicView::Way way = view_.way_for(rel);
        switch (way.kind) {
            case PublicView::Way::Kind::clear:
                // A file may be there after all (in a directory not listed).
                return way.link ? There::link : There::file;
            case PublicView::Way::Kind::missing:
                return There::nothing;
            case PublicView::Way::Kind::directory:
                clear_directory(rel);
                return There::nothing;
            case PublicView::Way::Kind::link:
            case PublicView::Way::Kind::non_directory:
                if (owned(way.at)) {
                    if (!view_.touched(way.at)) decide_remove(way.at);
                    return There::nothing;
                }
                if (way.kind == PublicView::Way::Kind::link) {
                    support::throw_os_error(ELOOP,
                                            "refusing to write below " + view_.shown(way.at) +
                                                ": a directory on the way is a symbolic link");
                }
                support::throw_os_error(EEXIST,
                                        "cannot create the directory " + view_.shown(way.at) +
                                            ": something that is not a file of the shared set "
                                            "stands there");
        }
        return There::file;
    }

    // A directory where the builtin has the file `rel`: its files are removed, then the
    // directories, provided every file in it is one of the shared set and every directory in it
    // may be emptied.
    void clear_directory(const std::string& rel) {
        const std::string where =
            "cannot replace the directory " + view_.shown(rel) + " with a file: ";
        std::vector<size_t> owned_files;
        for (const std::string& path : view_.files_below(rel, where)) {
            const auto j = owned(path);
            if (!j) {
                support::throw_os_error(ENOTEMPTY, where + "it holds " + view_.shown(path) +
                                                       ", which is not a file of the shared set");
            }
            owned_files.push_back(*j);
        }
        std::sort(owned_files.begin(), owned_files.end());
        std::string buf;
        for (const size_t j : owned_files) {
            const std::string& path = p_files_.rel(j, buf);
            if (!view_.touched(path)) decide_remove(path);
        }
        decide_remove_dirs(rel);
    }

    // The public files that the builtin lacks, in path order, as the last steps.
    void remove_extras() {
        Beside in_builtin(b_files_);
        std::string p_rel;
        for (size_t j = 0; j < p_files_.size(); ++j) {
            p_files_.rel(j, p_rel);
            if (!in_builtin.find(p_rel) && !view_.touched(p_rel)) decide_remove(p_rel);
        }
    }

    // ---- What this process may do there ----

    // What a step does in a directory: looks a name up in it, or also writes in it.
    enum class DirUse { search, write };

    // Throws, its message beginning with what(), unless this process may use the directory
    // `dir` as `use` says, or, where it does not exist yet, make it, as the steps decided so far
    // leave the tree.
    template <class What>
    void require_dir(std::string_view dir, DirUse use, const What& what) {
        const bool write = use == DirUse::write;
        const PublicView::DirState state = view_.dir_state(dir);
        if (state == PublicView::DirState::made) return;  // the sync makes it, for itself
        if (state == PublicView::DirState::existing) {
            if (const PublicView::Refusal r = view_.refusal(dir, write ? W_OK | X_OK : X_OK)) {
                support::throw_os_error(r.err, what() +
                                                   (write ? "cannot write in " : "cannot search ") +
                                                   view_.shown(dir) + r.which_is());
            }
            return;
        }
        // Made in the nearest directory above that stands, or that an earlier step makes.
        std::string_view missing = dir;
        std::string_view above = parent(dir);
        PublicView::DirState above_state = view_.dir_state(above);
        while (above_state == PublicView::DirState::none) {
            missing = above;
            above = parent(above);
            above_state = view_.dir_state(above);
        }
        if (above_state == PublicView::DirState::made) return;
        // An append-only directory takes a new directory: only what stands in it stays put.
        if (const PublicView::Refusal r = view_.refusal(above, W_OK | X_OK);
            r && !r.append_only()) {
            support::throw_os_error(r.err, what() + "cannot create " + view_.shown(missing) +
                                               ": cannot write in " + view_.shown(above) +
                                               r.which_is());
        }
    }

    // Throws, its message beginning with what(), when the public file `rel`, as it stands before
    // the run, is immutable or append-only (it can then be neither replaced nor deleted).
    template <class What>
    void require_changeable(std::string_view rel, const What& what) {
        if (view_.dir_state(parent(rel)) != PublicView::DirState::existing) return;
        if (const char* why = view_.fixed_attribute(rel))
            support::throw_os_error(EPERM, what() + "it is " + why);
    }

    // ---- The decisions, in log order ----

    void decide_remove(const std::string& rel) {
        const auto what = [&] { return "cannot delete " + view_.shown(rel) + ": "; };
        require_dir(parent(rel), DirUse::write, what);
        require_changeable(rel, what);
        view_.removed(rel);
        plan_.steps.push_back({Step::Kind::remove, rel, false, {}});
    }

    void decide_remove_dirs(const std::string& rel) {
        require_dir(parent(rel), DirUse::write,
                    [&] { return "cannot remove the directory " + view_.shown(rel) + ": "; });
        view_.removed(rel);
        plan_.steps.push_back({Step::Kind::remove_dirs, rel, false, {}});
    }

    // A builtin file that a link leads out of the SDK checkout (to /proc, a home directory,
    // another checkout) is never published.
    // Returns the file found to lie inside (for a link).
    std::optional<FileId> refuse_if_outside(const Candidate& c) {
        if (!c.builtin_link) return std::nullopt;
        FileId judged;
        if (const auto where = builtin_side_.outside_of(c.rel, trees_.checkout, &judged)) {
            throw support::ValueError("refusing to publish " + trees_.builtin.shown(c.rel) +
                                      ": it is a symbolic link out of the SDK checkout, to " +
                                      support::quote_path(*where));
        }
        return judged;
    }

    void decide_copy(const Candidate& c, const Compared& compared) {
        const std::optional<FileId> outside_judged = refuse_if_outside(c);
        const auto what = [&] { return "cannot copy to " + view_.shown(c.rel) + ": "; };
        std::optional<FileId> source = compared.source;
        if (c.there != There::nothing) {
            // A comparison made ahead has looked up the name in its directory, which is then
            // searchable; one made now is preceded by the check, so that a directory that may
            // not be searched is named as the directory.
            const bool link = c.there == There::link;
            bool same = compared.kind == Compared::Kind::same;
            if (link || compared.kind == Compared::Kind::undecided) {
                require_dir(parent(c.rel), DirUse::search, what);
                if (link) {
                    same = same_as_in_turn(c.rel, source);
                } else {
                    const Compared now =
                        compare_for_copy(builtin_side_, view_.reader(), bound_, c.rel);
                    same = now.kind == Compared::Kind::same;
                    source = now.source;
                }
            }
            if (same) {
                if (link) kept_links_.push_back({c, plan_.steps.size(), outside_judged});
                return;
            }
        }
        plan_.steps.push_back(copy_step(c, source, outside_judged));
    }

    // The copy of `c`, from the builtin file `source` looked at (if it was), once this process
    // is found to be able to make it; recorded in the view.
    Step copy_step(const Candidate& c, std::optional<FileId> source,
                   const std::optional<FileId>& outside_judged) {
        const auto what = [&] { return "cannot copy to " + view_.shown(c.rel) + ": "; };
        // The file judged to lie inside the checkout must be the one looked at.
        if (outside_judged && source && *outside_judged != *source) changed_meanwhile(c.rel);
        if (!source) source = outside_judged;
        require_dir(parent(c.rel), DirUse::write, what);
        // A file may stand there.
        if (c.there != There::nothing) require_changeable(c.rel, what);
        view_.copied(c.rel);
        return {Step::Kind::copy, c.rel, c.there == There::nothing, source};
    }

    // A public link left in place in its turn: a later step may still delete or change what it
    // leads to, so it is judged again against what the whole run leaves.
    struct KeptLink {
        Candidate candidate;
        size_t position;  // the step it would have been: before plan_.steps[position]
        std::optional<FileId> outside_judged;
        bool copied = false;
    };

    // Once every step is decided, the links the run leaves are judged against what it leaves:
    // a kept link whose content is then not the builtin file's is copied after all, in its place
    // in the log; a public link that was no file of the shared set but then leads to a regular
    // file (a step made its target, or put a file where it led to a directory) is deleted, as a
    // public file the builtin lacks, at the end of the log. Each changes what other links lead
    // to through it, so this goes on until nothing changes. So a link the sync leaves leads to
    // what the builtin tree holds, and a check after the sync finds nothing.
    void settle_links() {
        std::vector<std::pair<size_t, Step>> late;  // by the kept link's order, in log order
        for (bool changed = true; changed;) {
            changed = copy_kept_links_that_changed(late);
            if (remove_links_given_a_file()) changed = true;
        }
        if (late.empty()) return;
        // Positions grow with the order.
        std::sort(late.begin(), late.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Step> steps;
        steps.reserve(plan_.steps.size() + late.size());
        auto next = late.begin();
        for (size_t i = 0; i <= plan_.steps.size(); ++i) {
            for (; next != late.end() && kept_links_[next->first].position == i; ++next)
                steps.push_back(std::move(next->second));
            if (i < plan_.steps.size()) steps.push_back(std::move(plan_.steps[i]));
        }
        plan_.steps = std::move(steps);
    }

    // The kept links whose content, as the steps decided so far leave it, is not the builtin
    // file's, each copied (the step into `late`). True when there was one.
    bool copy_kept_links_that_changed(std::vector<std::pair<size_t, Step>>& late) {
        bool changed = false;
        for (size_t k = 0; k < kept_links_.size(); ++k) {
            KeptLink& kept = kept_links_[k];
            if (kept.copied) continue;
            std::optional<FileId> source;
            if (same_as_in_turn(kept.candidate.rel, source)) continue;
            late.emplace_back(k, copy_step(kept.candidate, source, kept.outside_judged));
            kept.copied = true;
            changed = true;
        }
        return changed;
    }

    // The public links that were no files of the shared set and that, as the steps decided so
    // far leave the tree, lead to a regular file, each deleted (a link the builtin also has is a
    // copy's to judge, and one that a step replaces is gone already). Where one such link leads
    // through another, only the last on the way is deleted: that leaves the others leading
    // nowhere, no files of the shared set as they were. True when one was deleted.
    bool remove_links_given_a_file() {
        std::vector<const std::string*> leading;  // in path order
        std::vector<std::vector<std::string>> ways;
        Beside in_builtin(b_files_);
        for (const std::string& rel : links_to_no_file_) {
            if (in_builtin.find(rel) || view_.touched(rel)) continue;
            std::vector<std::string> way;
            switch (view_.resolve(rel, &way).kind) {
                case PublicView::Target::Kind::public_:
                case PublicView::Target::Kind::builtin:
                case PublicView::Target::Kind::spliced:
                    leading.push_back(&rel);
                    ways.push_back(std::move(way));
                    break;
                default:  // nothing; or outside the tree, which the sync never writes
                    break;
            }
        }
        const auto is_leading = [&](const std::string& rel) {
            return std::binary_search(
                leading.begin(), leading.end(), &rel,
                [](const std::string* a, const std::string* b) { return rel_path_less(*a, *b); });
        };
        bool changed = false;
        for (size_t k = 0; k < leading.size(); ++k) {
            // The way starts at the link itself.
            const auto further = ways[k].begin() + (ways[k].empty() ? 0 : 1);
            if (std::any_of(further, ways[k].end(), is_leading)) continue;
            decide_remove(*leading[k]);
            changed = true;
        }
        return changed;
    }

    [[noreturn]] void changed_meanwhile(const std::string& rel) const {
        throw support::ValueError("refusing to publish " + trees_.builtin.shown(rel) +
                                  ": it was replaced or re-pointed after the sync looked at it");
    }

    // The comparison of builtin rel with what the public link rel leads to once the steps
    // decided so far are done; `source` is set to the builtin file looked at.
    bool same_as_in_turn(const std::string& rel, std::optional<FileId>& source) {
        const PublicView::Target target = view_.resolve(rel);
        const SourceFile src = builtin_side_.open_source(rel, bound_, nullptr);
        source = file_id(src.status);
        switch (target.kind) {
            case PublicView::Target::Kind::none:
                return false;
            case PublicView::Target::Kind::public_: {
                const auto dst = view_.reader().open_if_regular(target.rel);
                return dst && same_bytes(src, *dst, Reading::to_difference);
            }
            case PublicView::Target::Kind::builtin:
                return same_bytes(src, builtin_side_.open(target.rel), Reading::to_difference);
            case PublicView::Target::Kind::spliced:
                return holds_bytes(src, plan_.spliced);
            case PublicView::Target::Kind::outside: {
                const auto dst = view_.reader().open_if_regular(rel);
                return dst && same_bytes(src, *dst, Reading::to_difference);
            }
        }
        return false;
    }

    // The public descriptor as the steps before it leave it: its text, or none when a link
    // leads it out of its tree (its lines are not the public side's to keep).
    std::optional<std::string> public_descriptor_text() {
        using Outside = TreeReader::Outside;
        const PublicView::Target target = view_.resolve(IP_YML);
        switch (target.kind) {
            case PublicView::Target::Kind::none:
                return std::string();
            case PublicView::Target::Kind::public_: {
                const auto p = view_.reader().read_descriptor_if_regular(target.rel, Outside::skip);
                if (!p) return std::string();
                if (!p->beneath) return std::nullopt;
                return descriptor_text(p->bytes);
            }
            case PublicView::Target::Kind::builtin:
                return descriptor_text(
                    builtin_side_.read_descriptor(target.rel, Outside::read).bytes);
            case PublicView::Target::Kind::spliced:
                return descriptor_text(plan_.spliced);
            case PublicView::Target::Kind::outside:
                return std::nullopt;
        }
        return std::string();
    }

    void decide_splice(const Candidate& c) {
        refuse_if_outside(c);
        using Outside = TreeReader::Outside;
        const std::string b_text =
            descriptor_text(builtin_side_.read_descriptor(IP_YML, Outside::read).bytes);
        const std::optional<std::string> p_text = public_descriptor_text();
        if (p_text && normalize_ip_yml(b_text) == normalize_ip_yml(*p_text)) return;
        const std::string public_text = p_text.value_or(std::string());
        const auto what = [&] { return "cannot write " + view_.shown(IP_YML) + ": "; };
        require_dir("", DirUse::write, what);
        require_changeable(IP_YML, what);
        plan_.spliced = splice_public_ip_yml(b_text, public_text);
        plan_.dropped = dropped_public_parts(b_text, public_text);
        view_.spliced(IP_YML);
        plan_.steps.push_back({Step::Kind::splice, std::string(IP_YML), false, {}});
    }

    const Trees& trees_;
    const SharedSet& b_files_;
    const SharedSet& p_files_;
    const std::vector<std::string>& links_to_no_file_;
    size_t threads_;
    TreeReader builtin_side_;
    SourceBound bound_;
    PublicView view_;
    Progress* progress_;
    std::vector<KeptLink> kept_links_;
    Plan plan_;
};

}  // namespace

Plan make_plan(const Trees& trees, const SharedSets& sets, size_t threads, Progress* progress) {
    return Planner(trees, sets, threads, progress).run();
}

}  // namespace sdk::cli::zel_sync::detail

#include "sdk/cli/zel_sync/plan.hpp"
#include "sdk/cli/zel_sync/splice.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/model.hpp"
#include "sdk/cli/zel_sync/pool.hpp"
#include "sdk/cli/zel_sync/progress.hpp"
#include "sdk/cli/zel_sync/reader.hpp"
#include "sdk/cli/zel_sync/relpath.hpp"
#include "support/failures.hpp"
#include "support/quote.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

constexpr std::string_view IP_YML = "ip.yml";

// Whether this process may do `mode` (W_OK, X_OK) in the directory `fd`: 0, or the errno value
// that says why not. The process's own ids and capabilities decide (AT_EACCESS), as for the
// writes themselves.
int access_error(int fd, int mode) {
    if (::faccessat(fd, "", mode, AT_EACCESS | AT_EMPTY_PATH) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    return ::faccessat(fd, ".", mode, AT_EACCESS) == 0 ? 0 : errno;
}

constexpr const char* IMMUTABLE = "immutable";
constexpr const char* APPEND_ONLY = "append-only";

// Why the kernel refuses to change what stands at `name` in the directory `dir_fd` ("" for the
// directory itself) whatever the permissions: "immutable" or "append-only" where that attribute
// is set (an append-only directory takes new names but lets none go, and every write of the
// sync lets a temporary name go), none where neither is set or the file system cannot tell.
const char* fixed_by_attribute(int dir_fd, const std::string& name) {
    struct statx stx {};
    const int flags = AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(dir_fd, name.c_str(), flags, 0, &stx) != 0) return nullptr;
    const auto has = [&](std::uint64_t attribute) {
        return (stx.stx_attributes_mask & attribute) != 0 && (stx.stx_attributes & attribute) != 0;
    };
    if (has(STATX_ATTR_IMMUTABLE)) return IMMUTABLE;
    if (has(STATX_ATTR_APPEND)) return APPEND_ONLY;
    return nullptr;
}

// A thing in the way found by the plan's walk of a public directory: every name below it that is
// no directory (links not followed), and every directory in it checked to be one this process
// may empty.
class InTheWay final : public WalkVisitor {
  public:
    InTheWay(const PublicTree& tree, std::string where, std::vector<std::string>& files)
        : tree_(tree), where_(std::move(where)), files_(files) {}

    void take(int fd, const std::string& dir, WalkMode mode, std::vector<Listed>& listed,
              std::vector<WalkItem>& items) override {
        (void)mode;
        for (Listed& e : listed) {
            bool is_dir = e.type == DT_DIR;
            if (e.type == DT_UNKNOWN) {
                struct stat st {};
                is_dir = ::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISDIR(st.st_mode);
            }
            items.push_back({std::move(e.name), is_dir, false, WalkMode::everything});
        }
        std::sort(items.begin(), items.end());
        (void)dir;
    }
    void file(const std::string& dir, const WalkItem& item) override {
        files_.push_back(child(dir, item.name));
    }
    bool pass_over(int, const std::string&, const WalkItem&, int) override { return false; }
    bool entered(int fd, const std::string& rel, const DirStatus&, WalkMode) override {
        if (const int err = access_error(fd, W_OK | X_OK))
            support::throw_os_error(err, where_ + "cannot write in " + tree_.shown(rel));
        return true;
    }
    [[nodiscard]] std::string shown(std::string_view rel) const override {
        return where_ + tree_.shown(rel);
    }

  private:
    const PublicTree& tree_;
    std::string where_;
    std::vector<std::string>& files_;
};

// Whether this process may search, write in, or make the public directories the steps need, as
// the steps decided so far leave the tree, and change the public files they replace or delete.
// Each directory is looked at once. What the kernel will refuse whatever the permissions counts
// too: a read-only file system (EROFS from the access check), an immutable or append-only
// directory or file (EPERM).
class Access {
  public:
    Access(const Root& root, const PublicModel& model)
        : root_(root), model_(model), dirs_(root.fd.get()) {}

    // Throws, its message beginning with what(), unless the directory `dir` can be searched
    // (and with `write` written in), or, where it does not exist yet, be made.
    template <class What>
    void require(std::string_view dir, bool write, const What& what) {
        const PublicModel::DirState state = model_.dir_state(dir);
        if (state == PublicModel::DirState::made) return;  // the sync makes it, for itself
        if (state == PublicModel::DirState::existing) {
            if (const Refusal r = error(dir, write ? W_OK | X_OK : X_OK)) {
                support::throw_os_error(r.err, what() +
                                                   (write ? "cannot write in " : "cannot search ") +
                                                   root_.shown(dir) + r.which_is());
            }
            return;
        }
        // Made in the nearest directory above that stands, or that an earlier step makes.
        std::string_view missing = dir;
        std::string_view above = parent(dir);
        PublicModel::DirState above_state = model_.dir_state(above);
        while (above_state == PublicModel::DirState::none) {
            missing = above;
            above = parent(above);
            above_state = model_.dir_state(above);
        }
        if (above_state == PublicModel::DirState::made) return;
        // An append-only directory takes a new directory: only what stands in it stays put.
        if (const Refusal r = error(above, W_OK | X_OK); r && r.attribute != APPEND_ONLY) {
            support::throw_os_error(r.err, what() + "cannot create " + root_.shown(missing) +
                                               ": cannot write in " + root_.shown(above) +
                                               r.which_is());
        }
    }

    // Throws, its message beginning with what(), when the public file `rel`, as it stands before
    // the run, is immutable or append-only (it can then be neither replaced nor deleted).
    template <class What>
    void require_changeable(std::string_view rel, const What& what) {
        const std::string_view dir = parent(rel);
        if (model_.dir_state(dir) != PublicModel::DirState::existing) return;
        const int fd = dirs_.open(dir);
        if (fd < 0) return;  // met again, and reported, by the step in its turn
        if (const char* why = fixed_by_attribute(fd, std::string(split(rel).name)))
            support::throw_os_error(EPERM, what() + "it is " + why);
    }

  private:
    // Why a directory may not be used as asked: errno 0 when it may.
    struct Refusal {
        int err = 0;
        const char* attribute = nullptr;  // "immutable", "append-only"
        explicit operator bool() const noexcept { return err != 0; }
        [[nodiscard]] std::string which_is() const {
            return attribute != nullptr ? std::string(", which is ") + attribute : std::string();
        }
    };

    Refusal error(std::string_view dir, int mode) {
        std::string key(dir);
        key.push_back(mode == X_OK ? 'x' : 'w');
        if (const auto it = checked_.find(key); it != checked_.end()) return it->second;
        const int fd = dirs_.open(dir);
        Refusal r{fd < 0 ? errno : access_error(fd, mode)};
        // The access check refuses an immutable directory (EPERM) without saying why.
        if (fd >= 0 && (r.err == 0 || r.err == EPERM) && (mode & W_OK) != 0) {
            r.attribute = fixed_by_attribute(fd, "");
            if (r.attribute != nullptr) r.err = EPERM;
        }
        checked_.emplace(std::move(key), r);
        return r;
    }

    const Root& root_;
    const PublicModel& model_;
    BeneathDirs dirs_;
    std::unordered_map<std::string, Refusal> checked_;
};

// A step before its decision: a copy that a comparison may show to be needless (`compare`),
// with a public destination that is a symbolic link (`public_link`, judged in its turn), from a
// builtin file reached through one (`builtin_link`, which must not lead out of the checkout).
struct Candidate {
    Step::Kind kind;
    std::string rel;
    bool compare = false;
    bool public_link = false;
    bool builtin_link = false;
};

// A comparison made ahead of its turn: the answer, or none where it failed (made again in its
// turn, where the failure is reported as one thread meets it) or was never made.
struct Compared {
    enum class Kind { undecided, same, differs } kind = Kind::undecided;
    std::optional<FileId> source;  // the builtin file looked at
};

class Planner {
  public:
    Planner(const Trees& trees, const SharedSet& b_files, const SharedSet& p_files, size_t threads,
            PublicTree& public_tree, Progress* progress)
        : trees_(trees),
          b_files_(b_files),
          p_files_(p_files),
          removed_(p_files.size(), false),
          threads_(threads),
          public_tree_(public_tree),
          builtin_side_(trees.builtin),
          public_side_(trees.public_, BeneathDirs::Resolution::beneath, Mounts::refused),
          bound_(trees.source_bound()),
          model_(trees.public_),
          access_(trees.public_, model_),
          progress_(progress) {}

    Plan run() {
        collect();
        const std::vector<Compared> compared = compare_ahead();
        for (size_t i = 0; i < candidates_.size(); ++i) decide(candidates_[i], compared[i]);
        judge_kept_links();
        return std::move(plan_);
    }

  private:
    // ---- The candidates, in log order, and what stands in their way ----

    void collect() {
        std::string b_rel, p_rel;
        for (size_t i = 0; i < b_files_.size(); ++i) {
            const std::string& rel = b_files_.rel(i, b_rel);
            const bool is_link = b_files_.is_link(i);
            if (rel == IP_YML) {
                candidates_.push_back({Step::Kind::splice, rel, true, false, is_link});
                continue;
            }
            Candidate copy{Step::Kind::copy, rel, true, false, is_link};
            if (const auto j = owned(rel, p_rel)) {
                copy.public_link = p_files_.is_link(*j);
            } else {
                const bool clear = make_way(copy.rel, copy.public_link);
                copy.compare = !clear;
            }
            candidates_.push_back(std::move(copy));
        }
        // The public files that the builtin lacks, in path order.
        size_t i = 0;
        if (i < b_files_.size()) b_files_.rel(i, b_rel);
        for (size_t j = 0; j < p_files_.size(); ++j) {
            p_files_.rel(j, p_rel);
            while (i < b_files_.size() && rel_path_less(b_rel, p_rel)) {
                if (++i < b_files_.size()) b_files_.rel(i, b_rel);
            }
            const bool in_builtin = i < b_files_.size() && b_rel == p_rel;
            if (!in_builtin && !removed_[j]) remove(j);
        }
    }

    // The position of `rel` in the public shared set, when the gate owns such a file there.
    [[nodiscard]] std::optional<size_t> owned(std::string_view rel) const {
        std::string buf;
        return owned(rel, buf);
    }
    // The same, the paths looked at composed in `buf`.
    [[nodiscard]] std::optional<size_t> owned(std::string_view rel, std::string& buf) const {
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

    void remove(size_t j) {
        removed_[j] = true;
        std::string rel;
        candidates_.push_back({Step::Kind::remove, p_files_.rel(j, rel)});
    }

    // Whatever stands where the copy of `rel` must go is planned for removal first, when the
    // gate owns it all; otherwise the sync is refused here. True when nothing can be there once
    // the steps before the copy are done; `link` says that a symbolic link stands at rel.
    bool make_way(const std::string& rel, bool& link) {
        const std::string_view dir = parent(rel);
        if (!missing_below_.empty() && within(dir, missing_below_)) return true;
        const PublicTree::Way way = public_tree_.way_for(rel);
        switch (way.kind) {
            case PublicTree::Way::Kind::clear:
                link = way.link;
                return false;  // a file may be there after all (in a directory not listed)
            case PublicTree::Way::Kind::missing:
                // A directory that does not exist yet stays so for everything below it.
                missing_below_.assign(dir);
                return true;
            case PublicTree::Way::Kind::directory:
                clear_directory(rel);
                return true;
            case PublicTree::Way::Kind::link:
            case PublicTree::Way::Kind::non_directory:
                if (const auto j = owned(way.at)) {
                    if (!removed_[*j]) remove(*j);
                    missing_below_ = way.at;
                    return true;
                }
                if (way.kind == PublicTree::Way::Kind::link) {
                    support::throw_os_error(
                        ELOOP, "refusing to write below " + public_tree_.shown(way.at) +
                                   ": a directory on the way is a symbolic link");
                }
                support::throw_os_error(
                    EEXIST, "cannot create the directory " + public_tree_.shown(way.at) +
                                ": something that is not a file of the shared set "
                                "stands there");
        }
        return false;
    }

    // A directory where the builtin has the file `rel`: its files are removed, then the
    // directories, provided every file in it is one of the shared set and every directory in it
    // may be emptied.
    void clear_directory(const std::string& rel) {
        const std::string where =
            "cannot replace the directory " + public_tree_.shown(rel) + " with a file: ";
        const SplitPath parts = split(rel);
        const WalkStart start =
            open_walk_dir(public_side_.dir(parts.dir), std::string(parts.name).c_str());
        if (!start.fd.valid())
            support::throw_os_error(errno, where + "cannot list " + public_tree_.shown(rel));
        std::vector<std::string> files;
        InTheWay visitor(public_tree_, where, files);
        (void)visitor.entered(start.fd.get(), rel, start.status, WalkMode::everything);
        walk_below(start, rel, WalkMode::everything, visitor);
        std::vector<size_t> owned_files;
        for (const std::string& path : files) {
            const auto j = owned(path);
            if (!j) {
                support::throw_os_error(ENOTEMPTY, where + "it holds " + public_tree_.shown(path) +
                                                       ", which is not a file of the shared set");
            }
            owned_files.push_back(*j);
        }
        std::sort(owned_files.begin(), owned_files.end());
        for (const size_t j : owned_files) {
            if (!removed_[j]) remove(j);
        }
        candidates_.push_back({Step::Kind::remove_dirs, rel});
    }

    // ---- The comparisons that no earlier step can change, side by side ----

    [[nodiscard]] bool compared_ahead(const Candidate& c) const {
        return c.kind == Step::Kind::copy && c.compare && !c.public_link;
    }

    std::vector<Compared> compare_ahead() {
        std::vector<size_t> items;
        for (size_t i = 0; i < candidates_.size(); ++i) {
            if (compared_ahead(candidates_[i])) items.push_back(i);
        }
        std::vector<Compared> by_candidate(candidates_.size());
        const size_t threads = threads_for_items(items.size());
        ProgressCount progress(progress_, "compared", items.size());
        // A comparison not made here is made in its turn (decide()), where its failure, if it
        // lasts, comes in log order.
        side_by_side<Compared>(
            items.size(), threads, Pacing(threads * ITEMS_AHEAD_PER_THREAD),
            [&](const Pace&, Shortage& shortage) {
                return [&, readers = std::optional<TreeReaders>()](
                           size_t item) mutable noexcept -> Worked<Compared> {
                    try {
                        if (!readers)
                            readers.emplace(trees_.builtin, trees_.public_, Mounts::refused);
                        return {true, compare(readers->builtin_side, readers->public_side,
                                              candidates_[items[item]].rel)};
                    } catch (...) {
                        shortage.note(std::current_exception());
                        return {};
                    }
                };
            },
            [](size_t) { return Compared{}; },
            [&](size_t item, Compared answer) {
                by_candidate[items[item]] = answer;
                progress.step();
            });
        return by_candidate;
    }

    [[nodiscard]] size_t threads_for_items(size_t count) const {
        return threads_ <= 1 ? 1 : std::min(threads_, threads_for(count));
    }

    // Whether builtin rel and public rel hold the same bytes (they differ where no regular
    // file stands at public rel), and the builtin file looked at.
    [[nodiscard]] Compared compare(TreeReader& builtin_side, TreeReader& public_side,
                                   const std::string& rel) const {
        const auto dst = public_side.open_if_regular(rel);
        if (!dst) return {Compared::Kind::differs, std::nullopt};  // nothing opened to judge
        const SourceFile src = builtin_side.open_source(rel, bound_, nullptr);
        const bool same = same_bytes(src, *dst, false);
        return {same ? Compared::Kind::same : Compared::Kind::differs, file_id(src.status)};
    }

    // ---- The decisions, in log order ----

    void decide(const Candidate& c, const Compared& compared) {
        switch (c.kind) {
            case Step::Kind::splice:
                decide_splice(c);
                return;
            case Step::Kind::copy:
                decide_copy(c, compared);
                return;
            case Step::Kind::remove: {
                const auto what = [&] {
                    return "cannot delete " + public_tree_.shown(c.rel) + ": ";
                };
                access_.require(parent(c.rel), true, what);
                access_.require_changeable(c.rel, what);
                model_.removed(c.rel);
                plan_.steps.push_back({Step::Kind::remove, c.rel, false, {}});
                return;
            }
            case Step::Kind::remove_dirs:
                access_.require(parent(c.rel), true, [&] {
                    return "cannot remove the directory " + public_tree_.shown(c.rel) + ": ";
                });
                model_.removed(c.rel);
                plan_.steps.push_back({Step::Kind::remove_dirs, c.rel, false, {}});
                return;
        }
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
        const std::string_view dir = parent(c.rel);
        const auto what = [&] { return "cannot copy to " + public_tree_.shown(c.rel) + ": "; };
        std::optional<FileId> source = compared.source;
        if (c.compare) {
            // A comparison made ahead has looked up the name in its directory, which is then
            // searchable; one made now is preceded by the check, so that a directory that may
            // not be searched is named as the directory.
            bool same = compared.kind == Compared::Kind::same;
            if (c.public_link || compared.kind == Compared::Kind::undecided) {
                access_.require(dir, false, what);
                if (c.public_link) {
                    same = same_as_in_turn(c.rel, source);
                } else {
                    const Compared now = compare(builtin_side_, public_side_, c.rel);
                    same = now.kind == Compared::Kind::same;
                    source = now.source;
                }
            }
            if (same) {
                if (c.public_link) {
                    kept_links_.push_back(
                        {&c, plan_.steps.size(), kept_links_.size(), outside_judged});
                }
                return;
            }
        }
        plan_.steps.push_back(copy_step(c, source, outside_judged));
    }

    // The copy of `c`, from the builtin file `source` looked at (if it was), once this process
    // is found to be able to make it; recorded in the model.
    Step copy_step(const Candidate& c, std::optional<FileId> source,
                   const std::optional<FileId>& outside_judged) {
        const auto what = [&] { return "cannot copy to " + public_tree_.shown(c.rel) + ": "; };
        // The file judged to lie inside the checkout must be the one looked at.
        if (outside_judged && source && *outside_judged != *source) changed_meanwhile(c.rel);
        if (!source) source = outside_judged;
        access_.require(parent(c.rel), true, what);
        if (c.compare) access_.require_changeable(c.rel, what);  // a file may stand there
        model_.copied(c.rel);
        return {Step::Kind::copy, c.rel, !c.compare, source};
    }

    // A public link left in place in its turn: a later step may still delete or change what it
    // leads to, so it is judged again against what the whole run leaves.
    struct KeptLink {
        const Candidate* candidate;
        size_t position;  // the step it would have been: before plan_.steps[position]
        size_t order;     // among the kept links, in log order
        std::optional<FileId> outside_judged;
        bool copied = false;
    };

    // Every kept link whose content, once every step is done, is not the builtin file's is
    // copied after all, in its place in the log; since that changes what another kept link
    // leads to through it, this goes on until no kept link changes. So a link the sync leaves
    // leads to what the builtin tree holds, and a check after the sync finds nothing.
    void judge_kept_links() {
        std::vector<std::pair<const KeptLink*, Step>> late;
        for (bool changed = true; changed;) {
            changed = false;
            for (KeptLink& k : kept_links_) {
                if (k.copied) continue;
                std::optional<FileId> source;
                if (same_as_in_turn(k.candidate->rel, source)) continue;
                late.emplace_back(&k, copy_step(*k.candidate, source, k.outside_judged));
                k.copied = true;
                changed = true;
            }
        }
        if (late.empty()) return;
        std::sort(late.begin(), late.end(), [](const auto& a, const auto& b) {
            return a.first->order < b.first->order;  // positions grow with the order
        });
        std::vector<Step> steps;
        steps.reserve(plan_.steps.size() + late.size());
        auto next = late.begin();
        for (size_t i = 0; i <= plan_.steps.size(); ++i) {
            for (; next != late.end() && next->first->position == i; ++next)
                steps.push_back(std::move(next->second));
            if (i < plan_.steps.size()) steps.push_back(std::move(plan_.steps[i]));
        }
        plan_.steps = std::move(steps);
    }

    [[noreturn]] void changed_meanwhile(const std::string& rel) const {
        throw support::ValueError("refusing to publish " + trees_.builtin.shown(rel) +
                                  ": it was replaced or re-pointed after the sync looked at it");
    }

    // The comparison of builtin rel with what the public link rel leads to once the steps
    // decided so far are done; `source` is set to the builtin file looked at.
    bool same_as_in_turn(const std::string& rel, std::optional<FileId>& source) {
        const PublicModel::Target target = model_.resolve(rel);
        const SourceFile src = builtin_side_.open_source(rel, bound_, nullptr);
        source = file_id(src.status);
        switch (target.kind) {
            case PublicModel::Target::Kind::none:
                return false;
            case PublicModel::Target::Kind::public_: {
                const auto dst = public_side_.open_if_regular(target.rel);
                return dst && same_bytes(src, *dst, false);
            }
            case PublicModel::Target::Kind::builtin:
                return same_bytes(src, builtin_side_.open(target.rel), false);
            case PublicModel::Target::Kind::spliced:
                return holds_bytes(src, plan_.spliced);
            case PublicModel::Target::Kind::outside: {
                const auto dst = public_side_.open_if_regular(rel);
                return dst && same_bytes(src, *dst, false);
            }
        }
        return false;
    }

    // The public descriptor as the steps before it leave it: its text, or none when a link
    // leads it out of its tree (its lines are not the public side's to keep).
    std::optional<std::string> public_descriptor_text() {
        using Outside = TreeReader::Outside;
        const PublicModel::Target target = model_.resolve(IP_YML);
        switch (target.kind) {
            case PublicModel::Target::Kind::none:
                return std::string();
            case PublicModel::Target::Kind::public_: {
                const auto p = public_side_.read_descriptor_if_regular(target.rel, Outside::skip);
                if (!p) return std::string();
                if (!p->beneath) return std::nullopt;
                return descriptor_text(p->bytes);
            }
            case PublicModel::Target::Kind::builtin:
                return descriptor_text(
                    builtin_side_.read_descriptor(target.rel, Outside::read).bytes);
            case PublicModel::Target::Kind::spliced:
                return descriptor_text(plan_.spliced);
            case PublicModel::Target::Kind::outside:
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
        const auto what = [&] { return "cannot write " + public_tree_.shown(IP_YML) + ": "; };
        access_.require("", true, what);
        access_.require_changeable(IP_YML, what);
        plan_.spliced = splice_public_ip_yml(b_text, public_text);
        plan_.dropped = dropped_public_parts(b_text, public_text);
        model_.spliced(IP_YML);
        plan_.steps.push_back({Step::Kind::splice, std::string(IP_YML), false, {}});
    }

    const Trees& trees_;
    const SharedSet& b_files_;
    const SharedSet& p_files_;
    std::vector<bool> removed_;  // per public shared file: planned for removal already
    size_t threads_;
    PublicTree& public_tree_;
    TreeReader builtin_side_;
    TreeReader public_side_;
    SourceBound bound_;
    PublicModel model_;
    Access access_;
    Progress* progress_;
    std::string missing_below_;  // a public directory known to be missing, or made so by the plan
    std::vector<Candidate> candidates_;
    std::vector<KeptLink> kept_links_;
    Plan plan_;
};

}  // namespace

Plan make_plan(const Trees& trees, const SharedSet& b_files, const SharedSet& p_files,
               size_t threads, PublicTree& public_tree, Progress* progress) {
    return Planner(trees, b_files, p_files, threads, public_tree, progress).run();
}

}  // namespace sdk::cli::zel_sync::detail

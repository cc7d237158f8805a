// The shared set of a tree: its rules, and the walk that lists it.
#include "sdk/cli/zel_sync/shared_files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync/pool.hpp"
#include "sdk/cli/zel_sync/relpath.hpp"
#include "sdk/cli/zel_sync/warnings.hpp"
#include "support/failures.hpp"
#include "support/quote.hpp"

namespace sdk::cli::zel_sync::detail {

bool is_ignored_name(std::string_view name) noexcept {
    return std::find(IGNORED_NAMES.begin(), IGNORED_NAMES.end(), name) != IGNORED_NAMES.end();
}

bool is_excluded_root_entry(std::string_view name) noexcept {
    return std::find(EXCLUDED_ROOT_ENTRIES.begin(), EXCLUDED_ROOT_ENTRIES.end(), name) !=
           EXCLUDED_ROOT_ENTRIES.end();
}

bool has_ignored_suffix(std::string_view name) noexcept {
    return std::any_of(IGNORED_SUFFIXES.begin(), IGNORED_SUFFIXES.end(),
                       [&](std::string_view s) { return name.ends_with(s); });
}

bool is_ignored(std::string_view rel) noexcept {
    for (std::string_view rest = rel;;) {
        const HeadPath parts = split_first(rest);
        if (is_ignored_name(parts.first)) return true;
        if (parts.rest.empty()) break;
        rest = parts.rest;
    }
    if (!rel.empty() && is_excluded_root_entry(split_first(rel).first)) return true;
    return has_ignored_suffix(split(rel).name);
}

namespace {

// The modes of the shared-set walk: a directory whose files may be shared (`everything`), or
// one below an excluded or ignored name, walked for its directories alone.
constexpr WalkMode SHARED = WalkMode::everything;
constexpr WalkMode DIRECTORIES_ONLY = WalkMode::directories_only;

// Errors of examining or opening a listed name that mean "not here for this walk": no
// permission (an unlistable directory contributes nothing), or gone or swapped for a link
// since the listing.
bool means_denied(int err) { return err == EACCES || err == EPERM; }
bool means_gone(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

// The walk of one tree's shared set.
class SharedWalk final : public WalkVisitor {
  public:
    SharedWalk(const Root& root, const WalkRules& rules, TreeView& out)
        : root_(root), rules_(rules), out_(out) {}

    void take(int fd, const std::string& dir, WalkMode mode, std::vector<Listed>& listed,
              std::vector<WalkItem>& items) override {
        for (Listed& e : listed) {
            if (mode == DIRECTORIES_ONLY) {
                // What cannot be examined here is passed over: only directories are wanted.
                if (type_of(fd, dir, e, Links::kept, Denied::unknown) == DT_DIR)
                    items.push_back(
                        {.name = std::move(e.name), .is_dir = true, .mode = DIRECTORIES_ONLY});
                continue;
            }
            const bool excluded =
                is_ignored_name(e.name) || (dir.empty() && is_excluded_root_entry(e.name));
            const unsigned char type = type_of(fd, dir, e, Links::kept, denied());
            if (excluded) {
                if (rules_.every_directory && type == DT_DIR)
                    items.push_back(
                        {.name = std::move(e.name), .is_dir = true, .mode = DIRECTORIES_ONLY});
                continue;
            }
            if (type == DT_DIR) {
                items.push_back({.name = std::move(e.name), .is_dir = true, .mode = SHARED});
            } else if (type == DT_LNK) {
                // A link counts only when it leads to a regular file; it is never descended.
                if (has_ignored_suffix(e.name)) continue;
                int err = 0;
                if (type_of(fd, dir, e, Links::followed, denied(), &err) == DT_REG) {
                    items.push_back({.name = std::move(e.name), .is_link = true, .mode = SHARED});
                    continue;
                }
                if (means_gone(err)) note_dangling(fd, dir, e.name);
                out_.links_to_no_file.push_back(child(dir, e.name));
            } else if (type == DT_REG && !has_ignored_suffix(e.name)) {
                items.push_back({.name = std::move(e.name), .mode = SHARED});
            }
        }
        std::sort(items.begin(), items.end());
    }

    void file(const std::string& dir, const WalkItem& item) override {
        out_.files.add(dir, item.name, item.is_link);
    }

    bool pass_over(int at, const std::string& dir, const WalkItem& item, int err) override {
        (void)dir;
        if (means_gone(err)) return true;
        if (!means_denied(err)) return false;
        // Known by what it is, even where what is in it cannot be seen.
        struct stat st {};
        if (::fstatat(at, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            out_.dirs.push_back({st.st_dev, st.st_ino});
        return !rules_.strict || item.mode == DIRECTORIES_ONLY;
    }

    bool entered(int fd, const std::string& rel, const DirStatus& status, WalkMode mode) override {
        (void)fd;
        (void)mode;
        out_.dirs.push_back(status.id);
        if (!rules_.one_mount || status.same_mount(root_.status)) return true;
        if (!out_.mount_point) out_.mount_point = rel;
        return false;
    }

    [[nodiscard]] std::string shown(std::string_view rel) const override {
        return root_.shown(rel);
    }

  private:
    // Whether a look at a listed name sees a symbolic link or what it leads to.
    enum class Links { kept, followed };
    // What a name that may not be examined does to the walk: nothing (it counts as a name of
    // an unknown kind), or fail it, since the view would be incomplete.
    enum class Denied { unknown, fails };

    // The d_type-style kind of `e` in the listed directory, links as `links` says; DT_UNKNOWN
    // when it cannot be examined (dangling link, loop, vanished entry). `err`, when given,
    // takes the errno of an examination that failed.
    unsigned char type_of(int fd, const std::string& dir, const Listed& e, Links links,
                          Denied denied, int* err = nullptr) const {
        const bool follow = links == Links::followed;
        const bool strict = denied == Denied::fails;
        if (!follow && e.type != DT_UNKNOWN) return e.type;
        struct stat st {};
        if (::fstatat(fd, e.name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            if (strict && means_denied(errno)) {
                support::throw_os_error(errno, follow ? "cannot follow the symbolic link " +
                                                            root_.shown(child(dir, e.name))
                                                      : "cannot list " + root_.shown(dir));
            }
            if (err != nullptr) *err = errno;
            return DT_UNKNOWN;
        }
        if (S_ISREG(st.st_mode)) return DT_REG;
        if (S_ISDIR(st.st_mode)) return DT_DIR;
        if (S_ISLNK(st.st_mode)) return DT_LNK;
        return DT_UNKNOWN;
    }

    [[nodiscard]] Denied denied() const noexcept {
        return rules_.strict ? Denied::fails : Denied::unknown;
    }

    void note_dangling(int fd, const std::string& dir, const std::string& name) {
        std::string rel = child(dir, name);
        std::optional<std::string> target;
        std::string buffer(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(fd, name.c_str(), buffer.data(), buffer.size());
        if (n >= 0) target = buffer.substr(0, static_cast<size_t>(n));
        out_.dangling.push_back({std::move(rel), std::move(target)});
    }

    const Root& root_;
    const WalkRules& rules_;
    TreeView& out_;
};

// A tree's root, listed: the descriptor it was listed through (for opening what is in it) and
// its items, in name order.
struct ListedRoot {
    const Root* root = nullptr;
    WalkRules rules;
    Fd fd;
    std::vector<WalkItem> items;
    TreeView view;  // what the listing itself found: the root's identity and its files
};

ListedRoot list_root(const Root& root, const WalkRules& rules) {
    ListedRoot listed{&root, rules, root.reopen(), {}, {}};
    listed.view.dirs.push_back(root.status.id);
    if (!listed.fd.valid()) {
        // A root that is gone has no files; one we may not list contributes nothing.
        const int err = errno;
        if (means_gone(err) || (means_denied(err) && !rules.strict)) return listed;
        support::throw_os_error(err, "cannot list " + root.shown());
    }
    std::vector<Listed> names;
    if (!list_directory(listed.fd.get(), names))
        support::throw_os_error(errno, "cannot list " + root.shown());
    SharedWalk visitor(root, listed.rules, listed.view);
    visitor.take(listed.fd.get(), "", SHARED, names, listed.items);
    return listed;
}

// One directory at the root of a tree, walked as an item of its own.
struct Subtree {
    const ListedRoot* tree = nullptr;
    const WalkItem* item = nullptr;
};

// Walks one directory at the root; throws as the walk does.
TreeView walk_subtree(const Subtree& subtree) {
    const ListedRoot& tree = *subtree.tree;
    const WalkItem& item = *subtree.item;
    TreeView view;
    SharedWalk visitor(*tree.root, tree.rules, view);
    const WalkStart start = open_walk_dir(tree.fd.get(), item.name.c_str());
    if (!start.fd.valid()) {
        const int err = errno;
        if (visitor.pass_over(tree.fd.get(), "", item, err)) return view;
        support::throw_os_error(err, "cannot list " + tree.root->shown(item.name));
    }
    if (visitor.entered(start.fd.get(), item.name, start.status, item.mode))
        walk_below(start, item.name, item.mode, visitor);
    return view;
}

// The shared set of `tree`, its root's files and its walked directories in name order.
void assemble(ListedRoot& tree, std::vector<TreeView>& walked, size_t& next, TreeView& out) {
    out.dirs = std::move(tree.view.dirs);
    out.dangling = std::move(tree.view.dangling);
    out.links_to_no_file = std::move(tree.view.links_to_no_file);
    // Each piece is let go of as soon as it is taken in.
    size_t files = 0;
    for (size_t k = next; const WalkItem& item : tree.items)
        files += item.is_dir ? walked[k++].files.size() : 1;
    out.files.reserve(files);
    for (const WalkItem& item : tree.items) {
        if (!item.is_dir) {
            out.files.add("", item.name, item.is_link);
            continue;
        }
        TreeView& view = walked[next++];
        if (!out.mount_point) out.mount_point = std::move(view.mount_point);
        out.files.append(std::move(view.files));
        out.dirs.insert(out.dirs.end(), view.dirs.begin(), view.dirs.end());
        out.dangling.insert(out.dangling.end(), std::make_move_iterator(view.dangling.begin()),
                            std::make_move_iterator(view.dangling.end()));
        out.links_to_no_file.insert(out.links_to_no_file.end(),
                                    std::make_move_iterator(view.links_to_no_file.begin()),
                                    std::make_move_iterator(view.links_to_no_file.end()));
    }
    // The root's own come in the order it was listed in.
    std::sort(
        out.dangling.begin(), out.dangling.end(),
        [](const DanglingLink& a, const DanglingLink& b) { return rel_path_less(a.rel, b.rel); });
    std::sort(out.links_to_no_file.begin(), out.links_to_no_file.end(), rel_path_less);
}

bool id_less(const DirId& a, const DirId& b) {
    return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
}

// Refuses trees whose walks met one and the same directory: whatever a sync deleted or wrote
// there in the public tree, it would delete or write in the builtin tree.
void refuse_shared_directories(const Trees& trees, std::vector<DirId> builtin,
                               const std::vector<DirId>& public_) {
    std::sort(builtin.begin(), builtin.end(), id_less);
    const auto in_builtin = [&](const DirId& id) {
        return std::binary_search(builtin.begin(), builtin.end(), id, id_less);
    };
    if (in_builtin(trees.public_.status.id)) trees.refuse(Overlap::public_inside);
    if (std::find(public_.begin(), public_.end(), trees.builtin.status.id) != public_.end())
        trees.refuse(Overlap::builtin_inside);
    if (std::any_of(public_.begin(), public_.end(), in_builtin))
        trees.refuse(Overlap::shared_directory);
}

}  // namespace

TreeView view_tree(const Root& root, const WalkRules& rules) {
    ListedRoot listed = list_root(root, rules);
    std::vector<TreeView> walked;
    for (const WalkItem& item : listed.items) {
        if (item.is_dir) walked.push_back(walk_subtree({&listed, &item}));
    }
    TreeView view;
    size_t next = 0;
    assemble(listed, walked, next, view);
    return view;
}

SharedSets shared_sets(const Trees& trees, size_t threads, SharedSetsOptions options) {
    ListedRoot roots[2] = {
        list_root(trees.builtin, {.strict = options.strict, .every_directory = true}),
        list_root(trees.public_, {.one_mount = options.one_mount})};
    std::vector<Subtree> subtrees;
    for (const ListedRoot& root : roots) {
        for (const WalkItem& item : root.items) {
            if (item.is_dir) subtrees.push_back({&root, &item});
        }
    }
    // Side by side, each directory at a root an item of its own.
    std::vector<TreeView> walked(subtrees.size());
    side_by_side<TreeView>(
        subtrees.size(), threads, Pacing(threads * ITEMS_AHEAD_PER_THREAD),
        [&](const Pace&, Shortage& shortage) {
            return [&](size_t item) noexcept -> Worked<TreeView> {
                try {
                    return {true, walk_subtree(subtrees[item])};
                } catch (...) {
                    shortage.note(std::current_exception());
                    return {};
                }
            };
        },
        [&](size_t item) { return walk_subtree(subtrees[item]); },
        [&](size_t item, TreeView view) { walked[item] = std::move(view); });
    TreeView views[2];
    size_t next = 0;
    assemble(roots[0], walked, next, views[0]);
    assemble(roots[1], walked, next, views[1]);
    refuse_shared_directories(trees, std::move(views[0].dirs), views[1].dirs);
    if (views[1].mount_point) {
        throw support::ValueError(
            "refusing to sync into " + trees.public_.shown(*views[1].mount_point) +
            ": another file system is mounted there, and a sync never crosses a mount point");
    }
    return {std::move(views[0].files), std::move(views[1].files), std::move(views[0].dangling),
            std::move(views[1].links_to_no_file)};
}

void warn_of_dangling_links(const Trees& trees, const SharedSets& sets,
                            std::vector<std::string>* warnings) {
    for (const DanglingLink& link : sets.builtin_dangling) {
        std::string warning = trees.builtin.shown(link.rel) + " is a symbolic link";
        if (link.target) warning += " to " + support::quote_path(*link.target);
        warning +=
            ", which leads to no file: it counts as no file of the shared set (a public file "
            "there is reported missing in builtin, and deleted by a sync)";
        warn(warnings, std::move(warning));
    }
}

std::vector<std::string> shared_rel_paths(const std::filesystem::path& path) {
    std::optional<Root> root;
    try {
        root = open_root(path);
    } catch (const std::system_error& e) {
        const int err = e.code().value();
        if (means_gone(err) || means_denied(err)) return {};
        throw;
    }
    const SharedSet files = view_tree(*root, {}).files;
    std::vector<std::string> out;
    out.reserve(files.size());
    std::string buf;
    for (size_t i = 0; i < files.size(); ++i) out.push_back(files.rel(i, buf));
    return out;
}

}  // namespace sdk::cli::zel_sync::detail

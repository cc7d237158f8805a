#pragma once
// The shared set of a tree: the rules that keep a path out of it (the three tables and
// is_ignored(), a pure function of a root-relative path), and the walk, built on the one walk
// (walk.hpp), that lists the shared sets of both trees, on one thread or several.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/shared_set.hpp"
#include "sdk/cli/zel_sync/trees.hpp"
#include "sdk/cli/zel_sync/walk.hpp"

namespace sdk::cli::zel_sync::detail {

// Top-level entries that lie outside the shared set with their whole subtree.
inline constexpr std::array<std::string_view, 7> EXCLUDED_ROOT_ENTRIES = {
    "LICENSE", "README.md", "project.yml", ".gitignore", "sim", ".corvane_cache", "FDD.md"};

// Names that put a path outside the shared set wherever they occur as a component.
inline constexpr std::array<std::string_view, 4> IGNORED_NAMES = {"__pycache__", "work",
                                                                  ".pytest_cache", ".git"};

// File-name endings of build droppings (case counts).
inline constexpr std::array<std::string_view, 4> IGNORED_SUFFIXES = {".o", ".cf", ".pyc", ".fst"};

// True when the root-relative path `rel` ("/"-joined) lies outside the shared set, by the first
// of three rules that holds: a component (the file name included) is one of IGNORED_NAMES; its
// first component is one of EXCLUDED_ROOT_ENTRIES; its last component ends with one of
// IGNORED_SUFFIXES. Exact text comparisons; no file is looked at.
[[nodiscard]] bool is_ignored(std::string_view rel) noexcept;

// The same rules for one name: of IGNORED_NAMES, of EXCLUDED_ROOT_ENTRIES (meaningful at the
// root), ending with one of IGNORED_SUFFIXES. The walk applies them name by name as it goes down.
[[nodiscard]] bool is_ignored_name(std::string_view name) noexcept;
[[nodiscard]] bool is_excluded_root_entry(std::string_view name) noexcept;
[[nodiscard]] bool has_ignored_suffix(std::string_view name) noexcept;

// What a walk of a tree refuses beyond the listing rules.
struct WalkRules {
    // A directory that may not be listed fails the walk ("cannot list <dir>") instead of
    // contributing nothing: a sync must not act on a view of the builtin tree that it knows to
    // be incomplete.
    bool strict = false;
    // Also walk the excluded and ignored subtrees, for their directories alone: the builtin
    // tree is known by every directory in it, so that none of them can be met in the public
    // tree under another name.
    bool every_directory = false;
    // A directory on another mount than the root's fails the walk: a sync never writes across
    // a mount point.
    bool one_mount = false;
};

// A symbolic link where a file of the shared set could be, which leads to nothing (its target,
// or a directory on the way there, does not exist, or links loop): no file of the shared set,
// as any entry that is not a regular file, but named in a warning, since the file it stood for
// is then reported missing (or deleted by a sync) without anything else pointing at the link.
struct DanglingLink {
    std::string rel;
    std::optional<std::string> target;  // where it points, when that can be read
};

// A tree's shared set in path order (each file's path, and whether the tree holds it as a
// symbolic link to a regular file), the identity of every directory the walk entered (the
// root first), under the one_mount rule the first directory on another mount (not walked), the
// dangling links met where shared files could be, and every symbolic link met there that leads
// to no regular file (to a directory, a FIFO, nothing, ...: the dangling ones among them), each
// list in path order.
struct TreeView {
    SharedSet files;
    std::vector<DirId> dirs;
    std::optional<std::string> mount_point;
    std::vector<DanglingLink> dangling;
    std::vector<std::string> links_to_no_file;
};

// The walk of one tree on the calling thread. A root that may not be listed has no files (under
// strict rules it fails).
[[nodiscard]] TreeView view_tree(const Root& root, const WalkRules& rules);

// How a run wants its shared sets walked.
struct SharedSetsOptions {
    // The builtin view must be whole (a sync deletes every public file the builtin lacks): a
    // builtin directory or entry that cannot be examined is a failure, not a file left out.
    bool strict = false;
    // The public tree on its root's mount alone: a public directory on another mount is refused.
    bool one_mount = false;
};

// The shared sets of both trees of a run, builtin first: the builtin tree walked into every
// directory, the public tree as `options` say. Refuses (Trees::refuse) trees whose walks met one
// directory in both, then, with `one_mount`, a public directory on another mount (a value
// failure naming it). With more than one
// thread the directories at both roots are walked as items of their own, side by side; what
// fails there is walked again in its turn on the calling thread, so that the failure reported is
// the one a run on one thread meets.
struct SharedSets {
    SharedSet builtin;
    SharedSet public_;
    std::vector<DanglingLink> builtin_dangling;  // in path order
    // The public links where shared files could be that lead to no regular file, in path order:
    // no files of the shared set, unless a sync gives them one to lead to.
    std::vector<std::string> public_links_to_no_file;
};
[[nodiscard]] SharedSets shared_sets(const Trees& trees, size_t threads,
                                     SharedSetsOptions options = {});

// Names each dangling builtin link of `sets` in a warning ("<path> is a symbolic link to
// <target>, which leads to no file: ..."), into `warnings` when given, else on standard error
// as "zel_sync: warning: ..." lines.
void warn_of_dangling_links(const Trees& trees, const SharedSets& sets,
                            std::vector<std::string>* warnings);

// The shared set of the tree at `path` as "/"-joined paths in path order (a missing root or one
// that may not be listed has none).
[[nodiscard]] std::vector<std::string> shared_rel_paths(const std::filesystem::path& path);

}  // namespace sdk::cli::zel_sync::detail

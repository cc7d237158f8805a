#pragma once
// The one walk of the gate: a directory listed through its descriptor, and an explicit-stack walk
// below a directory that the shared-set walk, the plan and the writer all use; and, built on
// it, the walk that lists the shared sets of both trees, on one thread or several.
//
// The walk holds the descriptors of the directory it is in, of a few directories above it and of
// the one it started from, never more, whatever the depth: it goes down by opening a name of the
// directory it is in (links refused), and back up to a directory it no longer holds through
// "..", checked against the identity it remembered on the way down, so a directory moved while
// the walk goes on fails the walk instead of leading it elsewhere. Where descriptors run short
// it lets go of the ones above. Memory grows with the number of entries (the stack keeps each
// directory's remaining names), and a chain of any depth costs time in proportion to its depth.

#include <dirent.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/shared_set.hpp"
#include "sdk/cli/zel_sync/trees.hpp"

namespace sdk::cli::zel_sync::detail {

// One name of a listed directory and what the listing says it is (DT_REG, DT_DIR, DT_LNK, ...,
// or DT_UNKNOWN where the file system does not say).
struct Listed {
    std::string name;
    unsigned char type;
    ino_t ino;
};

// Every name in the directory `fd` ("." and ".." left out), read through that descriptor from
// where it stands (a freshly opened directory: from its start). False with errno set when the
// listing fails.
[[nodiscard]] bool list_directory(int fd, std::vector<Listed>& out) noexcept;

// What a walk visits in a directory: a file, or a directory to go down into. `mode` is the
// visitor's own: a directory keeps it for what is listed in it.
struct WalkItem {
    std::string name;
    bool is_dir = false;
    bool is_link = false;  // a file reached through a symbolic link
    std::uint8_t mode = 0;
    friend bool operator<(const WalkItem& a, const WalkItem& b) { return a.name < b.name; }
};

// A directory the walk starts in: its descriptor (O_RDONLY, for listing) and status.
struct WalkStart {
    Fd fd;
    DirStatus status;
};

// The directory `name` in the directory `at` (links refused), opened for a walk; an invalid
// descriptor with errno set when it cannot be.
[[nodiscard]] WalkStart open_walk_dir(int at, const char* name);

// What a walk does at each place it comes to.
class WalkVisitor {
  public:
    virtual ~WalkVisitor() = default;
    // Of the names `listed` in the directory `fd` (root-relative path `dir`, "" for the root),
    // the items that the walk visits, in the order it visits them.
    virtual void take(int fd, const std::string& dir, std::uint8_t mode,
                      std::vector<Listed>& listed, std::vector<WalkItem>& items) = 0;
    // An item that is no directory.
    virtual void file(const std::string& dir, const WalkItem& item) = 0;
    // A directory item that could not be opened (errno `err`) in the directory `at`: true to go
    // on without it, false to fail the walk with "cannot list".
    virtual bool pass_over(int at, const std::string& dir, const WalkItem& item, int err) = 0;
    // A directory opened (as `fd`), before it is listed: true to walk into it, false to pass over
    // it (throw to refuse it).
    virtual bool entered(int fd, const std::string& rel, const DirStatus& status,
                         std::uint8_t mode) = 0;
    // A directory below the start whose items were all visited, with its parent's descriptor.
    virtual void left(int parent_fd, const std::string& name) {
        (void)parent_fd;
        (void)name;
    }
    // rel as failures name it.
    [[nodiscard]] virtual std::string shown(std::string_view rel) const = 0;
};

// Walks every directory below `start` (whose root-relative path is `dir`, "" for the root),
// depth first, each directory's items in the visitor's order. Throws what the visitor throws,
// "cannot list <dir>" when a listing fails, and "cannot walk <dir>: it moved meanwhile" when ".."
// no longer leads where the walk came from.
void walk_below(const WalkStart& start, std::string dir, std::uint8_t mode, WalkVisitor& visitor);

// ---- The shared sets ----

// Top-level entries that lie outside the shared set with their whole subtree.
inline constexpr std::array<std::string_view, 7> EXCLUDED_ROOT_ENTRIES = {
    "LICENSE", "README.md", "project.yml", ".gitignore", "sim", ".corvane_cache", "FDD.md"};

// Names that put a path outside the shared set wherever they occur as a component.
inline constexpr std::array<std::string_view, 4> IGNORED_NAMES = {"__pycache__", "work",
                                                                  ".pytest_cache", ".git"};

// File-name endings of build droppings (case counts).
inline constexpr std::array<std::string_view, 4> IGNORED_SUFFIXES = {".o", ".cf", ".pyc", ".fst"};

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
// root first), under the one_mount rule the first directory on another mount (not walked), and
// the dangling links met where shared files could be, in path order.
struct TreeView {
    SharedSet files;
    std::vector<DirId> dirs;
    std::optional<std::string> mount_point;
    std::vector<DanglingLink> dangling;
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

#pragma once
// The walk that lists a tree's shared set, in two steps so that the subtrees below the root can
// be walked on several threads: the root is listed first, then each directory in it is walked
// on its own. shared_rel_paths() is the two steps in a row on one thread; shared_sets() does
// both trees, on several threads when asked.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync/beneath.hpp"

namespace sdk::cli::zel_sync::detail {

// What a walk refuses beyond the listing rules.
struct WalkRules {
    // A directory that may not be listed fails the walk ("cannot list <dir>") instead of
    // contributing nothing: a sync must not act on a view of the builtin tree that it knows to
    // be incomplete.
    bool strict = false;
    // A directory the walk must not meet, listed or entered (the other tree's root), and the
    // value failure it throws when it does.
    std::optional<DirId> forbidden;
    std::string refusal;
};

// The rules for walking the two trees of one run, and the refusal when their walks enter one
// and the same directory (none is looked for without it).
struct TreeGuards {
    WalkRules builtin;
    WalkRules public_;
    std::string shared_refusal;
};

// Refuses (a value failure naming both roots) trees that are the same directory or of which
// one lies above the other as going up by ".." from each shows, bind mounts and links
// included; otherwise returns rules under which each walk refuses to meet the other root, which
// catches a tree mounted a second time inside the other one, and the two walks refuse to have
// entered one and the same directory (a directory of one mounted inside the other).
[[nodiscard]] TreeGuards guard_against_overlap(const std::filesystem::path& builtin_tree,
                                               const std::filesystem::path& public_tree);

// One name in a directory that can hold shared files.
struct WalkEntry {
    std::string name;
    bool is_dir;
    friend bool operator<(const WalkEntry& a, const WalkEntry& b) { return a.name < b.name; }
};

// A tree's root, open and listed: its entries in name order. A root that is missing or may not
// be listed has none (and no descriptor); under strict rules one that may not be listed fails.
struct ListedRoot {
    std::string text;
    Fd fd;
    std::vector<WalkEntry> entries;
    WalkRules rules;
};

// Opens and lists `root`. Throws when it exists but cannot be opened or listed.
[[nodiscard]] ListedRoot list_root(const std::filesystem::path& root, WalkRules rules = {});

// Appends the shared files below the root's directory `dir` (one of its entries), as
// root-relative paths in path order, to `out`, and the identity of every directory it enters
// to `entered` when that is given. Throws when a directory cannot be listed (or, under strict
// rules, may not be). May run on several threads at once for one root.
void walk_below(const ListedRoot& root, const std::string& dir, std::vector<std::string>& out,
                std::vector<DirId>* entered = nullptr);

// The shared sets of both trees, builtin first, under their rules. With more than one thread
// both roots are listed and then every directory in them is walked as an item of its own; when
// anything fails there, everything is let go and both walks are done again on the calling
// thread, so that the failure reported (and the resources it took) are those of one thread.
struct SharedSets {
    std::vector<std::string> builtin;
    std::vector<std::string> public_;
};
[[nodiscard]] SharedSets shared_sets(const std::filesystem::path& builtin_tree,
                                     const std::filesystem::path& public_tree, size_t threads,
                                     const TreeGuards& guards = {});

}  // namespace sdk::cli::zel_sync::detail

#pragma once
// The walk of a tree's shared set in two steps, so that the subtrees below the root can be
// walked on several threads: the root is listed first, then each directory in it is walked on
// its own. shared_rel_paths() is the two steps in a row.

#include <filesystem>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync_beneath.hpp"

namespace sdk::cli::zel_sync::detail {

// One name in a directory that can hold shared files.
struct WalkEntry {
    std::string name;
    bool is_dir;
    friend bool operator<(const WalkEntry& a, const WalkEntry& b) { return a.name < b.name; }
};

// A tree's root, open and listed: its entries in name order. A root that is missing or may not
// be listed has none (and no descriptor).
struct ListedRoot {
    std::string text;
    Fd fd;
    std::vector<WalkEntry> entries;
};

// Opens and lists `root`. Throws when it exists but cannot be opened or listed.
[[nodiscard]] ListedRoot list_root(const std::filesystem::path& root);

// Appends the shared files below the root's directory `dir` (one of its entries), as
// root-relative paths in path order, to `out`. Throws when a directory cannot be listed. May
// run on several threads at once for one root.
void walk_below(const ListedRoot& root, const std::string& dir, std::vector<std::string>& out);

}  // namespace sdk::cli::zel_sync::detail

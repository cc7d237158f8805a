#pragma once
// Where the two analyzer trees are, each opened once for the run, and the refusal of trees that
// contain each other.
//
// Trees are told apart by what their directories are (device and inode numbers), never by path
// text: going up by ".." from each root shows whether one lies above the other, whatever link or
// bind mount named them. What ".." cannot show (a directory of one tree mounted again inside the
// other, an overlay whose layer is the builtin tree) is found by the walks and by the public
// root's mount (walk.hpp, mounts.hpp).

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/reader.hpp"

namespace sdk::cli::zel_sync::detail {

// A place tried for a tree that holds none: the directory (for a missing SDK checkout, the
// directory its search began in) and why, as the skip's diagnostic says it, names shown by
// support::quote_path: "CVR_ZEL_PUBLIC_ROOT=/nonexistent: no ip.yml there (No such file or
// directory)", "sibling checkout /w/cvr-zel: its ip.yml is a directory, not a regular file", "no
// SDK checkout at or above /".
struct NotATree {
    std::filesystem::path place;
    std::string why;
};

// A tree, or every place tried for it and why none was one.
struct Located {
    std::optional<std::filesystem::path> root;
    std::vector<NotATree> tried;
};

// builtin_root() and public_root(), each saying why where it finds no tree; they throw what
// those throw.
[[nodiscard]] Located locate_builtin();
[[nodiscard]] Located locate_public();

// Both trees looked for, builtin first (both always, in this order).
struct Resolved {
    Located builtin;
    Located public_;

    [[nodiscard]] bool found() const noexcept { return builtin.root && public_.root; }
    // The skip line that names the missing tree(s) (when either is).
    [[nodiscard]] std::string skip_line() const;
    // The diagnostics of every place tried, builtin first, each text once (a missing SDK
    // checkout is the reason for both trees).
    [[nodiscard]] std::vector<std::string> reasons() const;
};

[[nodiscard]] Resolved resolve();

// The reasons of a skip on standard error, one "zel_sync: <reason>" line each.
void print_skip_reasons(const Resolved& resolved);

// How two trees contain each other.
enum class Overlap {
    same,              // one directory
    public_inside,     // the public root lies in the builtin tree
    builtin_inside,    // the builtin root lies in the public tree
    shared_directory,  // the walks met one directory in both trees (mounted in both)
    overlay_layer,     // the public root is an overlay with a layer in the builtin tree
};

// The two trees of one run, each opened once: every stage reaches them through these handles.
struct Trees {
    Root builtin;
    Root public_;
    // The SDK checkout that holds the builtin tree (<checkout>/ip/corvane/zel, found by that
    // path); the builtin tree itself when it lies elsewhere. A sync publishes no builtin file
    // that leads out of it.
    DirId checkout;
    // The builtin root's path in that directory ("ip/corvane/zel", or "" when it is the builtin
    // tree itself): a builtin file that a link leads out of its directory is opened from there
    // (TreeReader::open_source).
    std::string builtin_below;

    [[nodiscard]] SourceBound source_bound() const { return {&builtin, checkout, builtin_below}; }

    // The value failure that refuses the two trees: "refusing to work on trees that contain each
    // other: builtin <b> and public <p> ...", `detail` added to its end where given.
    [[noreturn]] void refuse(Overlap how, const std::string& detail = {}) const;
};

// Opens the checkout, the builtin root (from the checkout's descriptor where it lies in one),
// then the public root, and refuses them (a value failure, before
// anything is read) when they are one directory, when one lies above the other, or when the
// public root is an overlay with a layer in the builtin tree. Throws the operating-system failure
// of a root that cannot be opened.
[[nodiscard]] Trees open_trees(const std::filesystem::path& builtin_tree,
                               const std::filesystem::path& public_tree);

}  // namespace sdk::cli::zel_sync::detail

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

namespace sdk::cli::zel_sync::detail {

// Both trees, or none after printing the skip line that names the missing one(s).
[[nodiscard]] std::optional<std::pair<std::filesystem::path, std::filesystem::path>>
resolve_or_skip();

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

    // The value failure that refuses the two trees: "refusing to work on trees that contain each
    // other: builtin <b> and public <p> ...", `detail` added to its end where given.
    [[noreturn]] void refuse(Overlap how, const std::string& detail = {}) const;
};

// Opens both roots (builtin first) and the checkout, and refuses them (a value failure, before
// anything is read) when they are one directory, when one lies above the other, or when the
// public root is an overlay with a layer in the builtin tree. Throws the operating-system failure
// of a root that cannot be opened.
[[nodiscard]] Trees open_trees(const std::filesystem::path& builtin_tree,
                               const std::filesystem::path& public_tree);

}  // namespace sdk::cli::zel_sync::detail

#pragma once
// What a sync will do, decided before its first write: the order of its steps, what it must
// delete to make way for a copy, and the new public descriptor. Everything that can make a
// sync refuse its work is found here, so that a run that refuses has changed nothing and a dry
// run refuses with the same line.
//
// A thing in the way of a copy is removed only when the gate owns all of it: a file where a
// directory is needed must itself be a file of the public shared set, and a directory where a
// file is needed may hold nothing but files of that set and directories. Anything else (a
// build dropping such as core.o, a FIFO, a link to a directory, a directory that cannot be
// listed) stops the sync, naming it.

#include <filesystem>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/files.hpp"
#include "sdk/cli/zel_sync/public_tree.hpp"
#include "sdk/cli/zel_sync/walk.hpp"

namespace sdk::cli::zel_sync::detail {

struct Step {
    enum class Kind {
        splice,       // write the new public ip.yml
        copy,         // copy the builtin file rel (when `compare`, only if its bytes differ)
        remove,       // delete the public file rel
        remove_dirs,  // remove the public directory rel, left empty by the removals before
    };
    Kind kind;
    std::string rel;
    // copy: a regular file stands at rel in the public tree, and only other bytes make a copy;
    // otherwise nothing is there (or what is there is replaced whatever it holds).
    bool compare = false;
};

struct Plan {
    std::vector<Step> steps;
    std::string spliced;               // the new public ip.yml, for the splice step
    std::vector<DroppedPart> dropped;  // public exempt parts the splice leaves out
};

// The plan that makes the public shared set `p_files` equal to the builtin one `b_files` (both
// in path order). Reads the two descriptors and looks at the public tree where a copy needs a
// way; writes nothing. Throws, naming it, when something in the way is not the gate's to remove.
[[nodiscard]] Plan make_plan(const std::vector<SharedFile>& b_files,
                             const std::vector<SharedFile>& p_files, TreeReader& builtin_side,
                             TreeReader& public_side, PublicTree& public_tree);

}  // namespace sdk::cli::zel_sync::detail

#pragma once
// What a sync will do, decided whole before its first write: every copy, splice and deletion in
// log order, and what must be deleted to make way for a copy.
//
// Everything that can make a sync refuse or fail on what it can see is found here, so that such
// a run has changed nothing and a dry run, which stops after the plan, refuses or fails alike:
// overlapping trees and mounts (the walk), something in the way that the gate does not own, a
// builtin file that leads out of the SDK checkout, a file that cannot be read for a comparison,
// and a directory the sync must search, write in or make something in that this process may
// not. The steps are decided in log order, as one thread takes them; the comparisons that
// decide most copies are made side by side beforehand, since no earlier step changes what they
// read. Every question of what stands at a public path, as the tree stands or as the steps
// decided so far leave it, goes to the one public view (PublicView). A public symbolic link is
// judged in its turn against what the steps before it leave, and one left in place then is
// judged again against what the whole run leaves (a later step may delete or change its target:
// it is then copied after all, in its place in the log), so a dry run lists exactly the actions
// that the real run takes and a check after the sync finds nothing. The plan also sees what the
// kernel refuses whatever the permissions: an immutable or append-only public file to replace
// or delete, or directory to write in.
//
// A builtin file the plan opens (for a comparison, or a link judged to stay in the checkout) has
// its identity kept in the step: the copy must be of that file.
//
// A thing in the way of a copy is removed only when the gate owns all of it: a file where a
// directory is needed must itself be a file of the public shared set, and a directory where a
// file is needed may hold nothing but files of that set and directories. Anything else (a
// build dropping such as core.o, a FIFO, a link to a directory, a directory that cannot be
// listed) stops the sync, naming it.

#include <optional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/progress.hpp"
#include "sdk/cli/zel_sync/shared_files.hpp"
#include "sdk/cli/zel_sync/splice.hpp"
#include "sdk/cli/zel_sync/trees.hpp"

namespace sdk::cli::zel_sync::detail {

// One write of a sync, in log order.
struct Step {
    enum class Kind {
        splice,       // write the new public ip.yml
        copy,         // copy the builtin file rel over the public one
        remove,       // delete the public file rel
        remove_dirs,  // remove the public directory rel, left empty by the removals before
    };
    Kind kind;
    std::string rel;
    // copy: nothing stands at rel in the public tree (or what stands there, a link or a FIFO, is
    // replaced whatever it holds).
    bool nothing_there = false;
    // copy: the builtin file the plan judged, where it opened it (a comparison, a link): the
    // copy must be of that very file. Where it did not (a new file that is no link, as the walk
    // saw it), the copy must still be of a regular file that is no link.
    std::optional<FileId> source;
};

struct Plan {
    std::vector<Step> steps;
    std::string spliced;               // the new public ip.yml, for the splice step
    std::vector<DroppedPart> dropped;  // public exempt parts the splice leaves out
};

// The plan that makes the public shared set equal to the builtin one (`sets`), with comparisons
// on `threads` threads (told to `progress` when given): once it is carried out, a check of the
// two trees finds nothing. So a public link that is no file of the shared set (it leads to no
// regular file) but that the steps give a regular file to lead to, which would make it a public
// file the builtin lacks, is deleted as such a file is. Reads both trees; writes nothing. The
// caller holds the public tree's lock, so that no other sync changes it before the writes.
// Throws, naming it, what makes the sync refuse or fail.
[[nodiscard]] Plan make_plan(const Trees& trees, const SharedSets& sets, size_t threads,
                             Progress* progress = nullptr);

}  // namespace sdk::cli::zel_sync::detail

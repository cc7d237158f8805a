#pragma once
// The sync of the public tree from the builtin tree: the plan carried out in log order.

#include <functional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/trees.hpp"

namespace sdk::cli::zel_sync::detail {

// What a caller may do or learn between the stages of a sync: `planned` runs once the plan is
// made and before its first write (not in a dry run); tests change the trees there, as another
// process could while the sync runs, to show that the writes hold to what the plan judged.
// `done`, when given, gets the actions carried out before a failure that ends the sync midway
// (nothing when it completes), so that the caller can say what the public tree has taken.
struct SyncStages {
    std::function<void()> planned;
    std::vector<Action>* done = nullptr;
};

// Called in a handler of a failure that came before the first write: throws it again as
// Refused<its kind> (zel_sync.hpp), which is also a NothingWritten; what is no std::exception
// (an interrupt) goes on as it is.
[[noreturn]] void rethrow_as_nothing_written();

// sync_actions() on the two opened trees; a failure while it plans (before its first write) is
// a NothingWritten.
[[nodiscard]] std::vector<Action> sync_opened(const Trees& trees, SyncOptions options,
                                              const SyncStages& stages = {});

}  // namespace sdk::cli::zel_sync::detail

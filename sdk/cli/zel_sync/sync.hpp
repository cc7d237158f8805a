#pragma once
// The sync of the public tree from the builtin tree: the plan carried out in log order.

#include <functional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/trees.hpp"

namespace sdk::cli::zel_sync::detail {

// Where a caller may step in between the stages of a sync: `planned` runs once the plan is made
// and before its first write (not in a dry run). Tests change the trees there, as another
// process could while the sync runs, to show that the writes hold to what the plan judged.
struct SyncStages {
    std::function<void()> planned;
};

// sync_actions() on the two opened trees.
[[nodiscard]] std::vector<Action> sync_opened(const Trees& trees, SyncOptions options,
                                              const SyncStages& stages = {});

}  // namespace sdk::cli::zel_sync::detail

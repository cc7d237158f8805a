#pragma once
// The sync of the public tree from the builtin tree: the plan carried out in log order.

#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/trees.hpp"

namespace sdk::cli::zel_sync::detail {

// sync_actions() on the two opened trees.
[[nodiscard]] std::vector<Action> sync_opened(const Trees& trees, SyncOptions options);

}  // namespace sdk::cli::zel_sync::detail

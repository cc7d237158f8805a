#pragma once
// The comparison of the two trees' shared sets: the findings of `check`.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/trees.hpp"

namespace sdk::cli::zel_sync::detail {

// The findings between the two opened trees, as compare_trees() gives them.
[[nodiscard]] std::vector<Drift> compare_opened(const Trees& trees, CompareOptions options = {});

// The top-level version recorded in the ip.yml directly under the opened root (or the root at
// `root`), quotes stripped; none when it cannot be read, lies outside the tree or has no line
// starting with "version:".
[[nodiscard]] std::optional<std::string> read_version(const Root& root);
[[nodiscard]] std::optional<std::string> read_version(const std::filesystem::path& root);

}  // namespace sdk::cli::zel_sync::detail

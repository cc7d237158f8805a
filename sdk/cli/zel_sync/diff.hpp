#pragma once
// The unified diff of two normalized descriptors, the detail of an ip-yml-content finding.

#include <string>
#include <string_view>

namespace sdk::cli::zel_sync::detail {

// Unified diff (one line of context) of two normalized descriptors, builtin as the old side,
// labelled "builtin/ip.yml (normalized)" and "public/ip.yml (normalized)", its lines joined by
// "\n" with no final one; empty when they are equal.
[[nodiscard]] std::string unified_diff(std::string_view builtin_normalized,
                                       std::string_view public_normalized);

}  // namespace sdk::cli::zel_sync::detail

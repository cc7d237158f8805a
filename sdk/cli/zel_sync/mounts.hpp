#pragma once
// What the gate must know of mounts: whether a directory is the top of an overlay, and where
// that overlay's layers are (from /proc/self/mountinfo), so that an overlay public tree that
// writes into the builtin tree can be refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::cli::zel_sync::detail {

// True when the directory open as `fd` lies on an overlay file system.
[[nodiscard]] bool on_overlay(int fd) noexcept;

// The directories that make up the overlay mount `mount_id` (its upper, work and lower layers,
// as the kernel shows them); none when the mount table cannot be read or has no such overlay.
[[nodiscard]] std::optional<std::vector<std::string>> overlay_layers(std::uint64_t mount_id);

// The layer directories named by an overlay's options as /proc/self/mountinfo shows them
// ("lowerdir=/l1:/l2,upperdir=/u,workdir=/w"; octal escapes undone, and in the "lowerdir" list
// the mount's own backslash escapes too).
[[nodiscard]] std::vector<std::string> layers_in_options(std::string_view super_options);

}  // namespace sdk::cli::zel_sync::detail

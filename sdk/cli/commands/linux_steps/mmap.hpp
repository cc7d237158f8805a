#pragma once
// The `cvr linux mmap` step: writes the Vivado address-map script of the project's YAML memory
// map and says where it is.
//
// The step reaches its collaborators as kit components, so that each is bound when it is used:
// the path resolvers ("memory_map.paths") and the console ("console") before the first
// message, the generator ("memory_map.tcl") only after it.
//
// Every file it touches is reached from the descriptor of the project root, opened once before
// the first message (kit/memory_map/paths.hpp): the memory map is read beneath it and parsed
// from its bytes (MemoryMapParser::from_text, named by its path), the directory of generated
// files is made and opened beneath it, and the generator writes into that open directory, so a
// symbolic link that leads out of the project makes the step fail instead of reading or writing
// there.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sdk::cli::commands::linux_steps::mmap {

// Runs the step from the working directory, which is the project root, and returns the
// absolute path of the generated script. Catches nothing: a resolver path outside the project
// root is a support::ValueError before any message; a missing memory map, a component that
// cannot be loaded, a memory map or directory of generated files that leads out of the project
// through a symbolic link (support::ValueError), or a generator that wrote nothing fails after
// the first message.
std::filesystem::path run_mmap();

namespace detail {

inline constexpr const char* OUTPUT_FILE = "update_address_map.tcl";

// The text of `path` below `root` ("." for the root itself), as kit::project_config::path_below
// finds it (lexically, the paths made absolute); ValueError when `path` does not lie under
// `root`.
[[nodiscard]] std::string relative_text(const std::filesystem::path& path,
                                        const std::filesystem::path& root);

// A path that names `name` in the directory open as `dir_fd` (through /proc/self/fd), for a
// callee that takes a path: the kernel resolves it to that very directory, not to its path text.
// Where /proc does not lead there (it is not mounted, as in a bare chroot, and the path would be
// one of the root file system's), an operating-system failure that names `shown_dir`, the
// directory as messages show it.
[[nodiscard]] std::string held_path(int dir_fd, std::string_view name,
                                    const std::filesystem::path& shown_dir);

// `bytes` / 1024 with one decimal, exact ties to the even digit ("1.5", "0.2").
[[nodiscard]] std::string size_kb(std::uintmax_t bytes);

}  // namespace detail
}  // namespace sdk::cli::commands::linux_steps::mmap

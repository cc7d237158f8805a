#pragma once
// The `cvr linux mmap` step: writes the Vivado address-map script of the project's YAML memory
// map and says where it is.
//
// The step reaches its collaborators as kit components, so that each is bound when it is used:
// the path resolvers ("memory_map.paths") and the console ("console") before the first
// message, the generator and the parser ("memory_map.tcl") only after it.

#include <cstdint>
#include <filesystem>
#include <string>

namespace sdk::cli::commands::linux_steps::mmap {

// Runs the step from the working directory, which is the project root, and returns the
// absolute path of the generated script. Catches nothing: a resolver path outside the project
// root is a support::ValueError before any message; a missing memory map, a component that
// cannot be loaded, or a generator that wrote nothing fails after the first message.
std::filesystem::path run_mmap();

namespace detail {

inline constexpr const char* OUTPUT_FILE = "update_address_map.tcl";

// The text of `path` below `root` ("." for the root itself); ValueError when `path` does not
// lie under `root`. Purely lexical.
[[nodiscard]] std::string relative_text(const std::filesystem::path& path,
                                        const std::filesystem::path& root);

// `bytes` / 1024 with one decimal, exact ties to the even digit ("1.5", "0.2").
[[nodiscard]] std::string size_kb(std::uintmax_t bytes);

}  // namespace detail
}  // namespace sdk::cli::commands::linux_steps::mmap

#pragma once
// Where the embedded-Linux steps find the memory map and put generated files.

#include <filesystem>

namespace kit::memory_map {

// <project_root>/sw/linux/system_memory_map.yml, made absolute lexically. Pure: the file is not
// looked for (the parser reports a missing one).
[[nodiscard]] std::filesystem::path resolve_memory_map_yml(
    const std::filesystem::path& project_root);

// <project_root>/sw/linux/gen, made absolute lexically. The directory is not created here; the
// TCL generator creates it when it writes.
[[nodiscard]] std::filesystem::path resolve_gen_dir(const std::filesystem::path& project_root);

}  // namespace kit::memory_map

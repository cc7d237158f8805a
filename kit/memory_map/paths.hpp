#pragma once
// Where the embedded-Linux steps find the memory map and put generated files.

#include <filesystem>

namespace kit::memory_map {

// The memory map that the project configuration names under `memory_map` (a relative value
// taken from `project_root`, as mmap_locator takes it from the working directory), or
// <project_root>/sw/linux/system_memory_map.yml when the configuration names none (key
// missing, null, empty, zero) or there is no project.yml; made absolute lexically. The file
// itself is not looked for (the parser reports a missing one). A malformed configuration
// raises its parse failure, a `memory_map` that is no text support::WrongType, and one that
// leads out of `project_root` support::ValueError at the value's place.
[[nodiscard]] std::filesystem::path resolve_memory_map_yml(
    const std::filesystem::path& project_root);

// <project_root>/sw/linux/gen, made absolute lexically. The directory is not created here; the
// TCL generator creates it when it writes.
[[nodiscard]] std::filesystem::path resolve_gen_dir(const std::filesystem::path& project_root);

}  // namespace kit::memory_map

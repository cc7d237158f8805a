#pragma once
// Where the embedded-Linux steps find the memory map and put generated files, and how they reach
// them: from the descriptor of the project root, never outside it (ProjectRoot of the loader),
// so that a symbolic link in the project cannot send a read or a write out of it.

#include <filesystem>
#include <string>

#include "kit/project_config/project_config.hpp"
#include "support/fd.hpp"

namespace kit::memory_map {

inline constexpr const char* DEFAULT_MEMORY_MAP = "sw/linux/system_memory_map.yml";
inline constexpr const char* DEFAULT_GEN_DIR = "sw/linux/gen";

// The memory map that the project configuration names under `memory_map` (a relative value
// taken from `project_root`, as mmap_locator takes it from the working directory), or
// <project_root>/sw/linux/system_memory_map.yml when the configuration names none (key
// missing, null, empty, zero) or there is no project.yml; made absolute lexically. A missing
// file is not reported here (the step reports it when it reads the map). A malformed
// configuration raises its parse failure, a `memory_map` that is no text support::WrongType, and
// a memory map that lies outside `project_root`, or leads out of it through a symbolic link,
// support::ValueError (project_config::refuse_outside_the_project) at the value's place, or naming
// the path of the default.
[[nodiscard]] std::filesystem::path resolve_memory_map_yml(
    const std::filesystem::path& project_root);

// <project_root>/sw/linux/gen, made absolute lexically. The directory is not created here:
// make_gen_dir() creates it.
[[nodiscard]] std::filesystem::path resolve_gen_dir(const std::filesystem::path& project_root);

// The bytes of the memory map `yml_path` of the project at `root`, read beneath the root's
// descriptor, non-blocking and bounded as every kit YAML file. Failures: a path outside the
// root, or one that leads out of it through a symbolic link, support::ValueError ("the memory
// map <path> lies outside ..."); none there, support::FileNotFound "memory map not found:
// <path>"; "memory map <path> is not a regular file" and the other failures of
// support::read_regular_file, in its words.
[[nodiscard]] std::string read_memory_map(const project_config::ProjectRoot& root,
                                          const std::filesystem::path& yml_path);

// The directory `gen_dir` of the project at `root`, made beneath the root's descriptor where it
// is missing (each missing directory with mode 0777 less the umask) and opened (O_PATH), for
// writing the generated files through. Failures: a path outside the root, or one that leads out
// of it through a symbolic link, support::ValueError ("the directory of generated files <path>
// lies outside ..."); else "cannot make the directory <path>", an operating-system failure.
[[nodiscard]] support::Fd make_gen_dir(const project_config::ProjectRoot& root,
                                       const std::filesystem::path& gen_dir);

}  // namespace kit::memory_map

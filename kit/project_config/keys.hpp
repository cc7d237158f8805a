#pragma once
// The keys of a project configuration that the kit reads (memory_map and target_config here,
// hooks and its stages in the hook runner), and the warning for a key that is most likely a
// misspelling of one of them: a typo must not pass silently for a key left unset.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/project_config/value.hpp"

namespace kit::project_config {

inline constexpr std::string_view MEMORY_MAP_KEY = "memory_map";
inline constexpr std::string_view TARGET_POINTER_KEY = "target_config";

// For each key of `mapping` that is none of `read` but a near miss of one (support::near_miss),
// one diagnostic on standard error, as compilers write a warning:
//   <file>:<line>:<column>: warning: unknown key 'memroy_map'; did you mean 'memory_map'?
//   memroy_map: hw/zc706_map.yml
//   ^
// The file is named as in the reader's messages. A warning is no failure.
void warn_near_misses(const Mapping& mapping, const std::vector<std::string_view>& read);

// The memory map that the top-level `values` name under `memory_map`, as written (relative or
// absolute), or std::nullopt when they name none (key missing, null, empty, zero). A key close
// to memory_map gets warn_near_misses' warning. support::WrongType, at the value's place, for
// any other value that is no text (a number, a list). The embedded-Linux steps and
// mmap_locator both ask this.
[[nodiscard]] std::optional<std::string> configured_memory_map(const Mapping& values);

}  // namespace kit::project_config

#pragma once
// The memory-map parts as kit components, for the steps that load them by name:
//
//   component "memory_map.paths": PathResolver "resolve_memory_map_yml", "resolve_gen_dir"
//   component "memory_map.tcl":   ParserFactory "MemoryMapParser", TclGenerator "generate_tcl"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/memory_map/parser.hpp"

namespace kit::memory_map {

inline constexpr std::string_view PATHS_COMPONENT = "memory_map.paths";
inline constexpr std::string_view TCL_COMPONENT = "memory_map.tcl";

using PathResolver = std::function<std::filesystem::path(const std::filesystem::path&)>;
using ParserFactory = std::function<std::shared_ptr<const MemoryMapParser>(const std::string&)>;
using TclGenerator = std::function<std::string(const MemoryMapParser&, const std::string&)>;

// Registers both components as built into the program (idempotent).
void register_components();

}  // namespace kit::memory_map

#pragma once
// The memory-map parts as kit components, for the steps that load them:
//
//   kit::components::load<kit::memory_map::Paths>().resolve_memory_map_yml(project_root)
//   kit::components::load<kit::memory_map::Tcl>().generate_tcl(parser, out_path)
//
// Both are built into every program that links this module (Paths::builtin(), Tcl::builtin()).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/components.hpp"
#include "kit/memory_map/parser.hpp"

namespace kit::memory_map {

using PathResolver = std::function<std::filesystem::path(const std::filesystem::path&)>;
using ParserFactory = std::function<std::shared_ptr<const MemoryMapParser>(const std::string&)>;
using TclGenerator = std::function<std::string(const MemoryMapParser&, const std::string&)>;

// The resolvers of the memory-map YAML and of the directory for generated Linux files.
struct Paths {
    static constexpr std::string_view NAME = "memory_map.paths";
    PathResolver resolve_memory_map_yml;
    PathResolver resolve_gen_dir;

    void require_members() const {
        components::require(resolve_memory_map_yml, "resolve_memory_map_yml", NAME);
        components::require(resolve_gen_dir, "resolve_gen_dir", NAME);
    }
    // resolve_memory_map_yml and resolve_gen_dir of paths.hpp.
    [[nodiscard]] static Paths builtin();
};

// The address-map TCL generator and the memory-map parser it reads from.
struct Tcl {
    static constexpr std::string_view NAME = "memory_map.tcl";
    TclGenerator generate_tcl;
    ParserFactory MemoryMapParser;  // the kit's name for it, the parser type's own

    void require_members() const {
        components::require(generate_tcl, "generate_tcl", NAME);
        components::require(MemoryMapParser, "MemoryMapParser", NAME);
    }
    // generate_tcl of tcl.hpp, and a factory of MemoryMapParser.
    [[nodiscard]] static Tcl builtin();
};

}  // namespace kit::memory_map

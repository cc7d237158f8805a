#include "kit/memory_map/components.hpp"

#include "kit/components.hpp"
#include "kit/memory_map/paths.hpp"
#include "kit/memory_map/tcl.hpp"

namespace kit::memory_map {

void register_components() {
    components::Component paths{std::string(PATHS_COMPONENT)};
    paths.set<PathResolver>("resolve_memory_map_yml", &resolve_memory_map_yml);
    paths.set<PathResolver>("resolve_gen_dir", &resolve_gen_dir);
    components::register_builtin(std::move(paths));

    components::Component tcl{std::string(TCL_COMPONENT)};
    tcl.set<ParserFactory>("MemoryMapParser", [](const std::string& yml_path) {
        return std::make_shared<const MemoryMapParser>(yml_path);
    });
    tcl.set<TclGenerator>("generate_tcl", &generate_tcl);
    components::register_builtin(std::move(tcl));
}

}  // namespace kit::memory_map

#include "kit/memory_map/components.hpp"

#include "kit/memory_map/paths.hpp"
#include "kit/memory_map/tcl.hpp"

// Inside the member functions the members hide the module's functions of the same names, so
// these are named with their namespace.

namespace kit::memory_map {

Paths Paths::builtin() {
    return {&memory_map::resolve_memory_map_yml, &memory_map::resolve_gen_dir};
}

Tcl Tcl::builtin() {
    return {&memory_map::generate_tcl, [](const std::string& yml_path) {
                return std::make_shared<const memory_map::MemoryMapParser>(yml_path);
            }};
}

}  // namespace kit::memory_map

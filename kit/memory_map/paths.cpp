#include "kit/memory_map/paths.hpp"

#include "kit/project_config/project_config.hpp"
#include "support/path_text.hpp"

namespace kit::memory_map {

std::filesystem::path resolve_memory_map_yml(const std::filesystem::path& project_root) {
    // A project without project.yml uses the default place; a broken one is reported.
    std::optional<std::string> configured;
    if (project_config::find_project_file(project_root)) {
        configured = project_config::configured_memory_map(
            project_config::load_project_config(project_root));
    }
    if (configured) return support::absolute_lexical(project_root / *configured);
    return support::absolute_lexical(project_root / "sw" / "linux" / "system_memory_map.yml");
}

std::filesystem::path resolve_gen_dir(const std::filesystem::path& project_root) {
    return support::absolute_lexical(project_root / "sw" / "linux" / "gen");
}

}  // namespace kit::memory_map

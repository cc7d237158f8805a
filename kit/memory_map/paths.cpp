#include "kit/memory_map/paths.hpp"

#include "sdk/support/path_text.hpp"

namespace kit::memory_map {

std::filesystem::path resolve_memory_map_yml(const std::filesystem::path& project_root) {
    return sdk::support::absolute_lexical(project_root / "sw" / "linux" / "system_memory_map.yml");
}

std::filesystem::path resolve_gen_dir(const std::filesystem::path& project_root) {
    return sdk::support::absolute_lexical(project_root / "sw" / "linux" / "gen");
}

}  // namespace kit::memory_map

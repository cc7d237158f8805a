#include "kit/memory_map/paths.hpp"

#include "kit/project_config/project_config.hpp"
#include "support/failures.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"

namespace fs = std::filesystem;

namespace kit::memory_map {
namespace {

// Whether `path` is `root` or lies below it, component by component (both lexically absolute).
bool lies_under(const fs::path& path, const fs::path& root) {
    auto ip = path.begin();
    for (auto ir = root.begin(); ir != root.end(); ++ir, ++ip) {
        if (ip == path.end() || *ip != *ir) return false;
    }
    return true;
}

}  // namespace

fs::path resolve_memory_map_yml(const fs::path& project_root) {
    namespace pc = project_config;
    const fs::path root = support::absolute_lexical(project_root);
    // A project without project.yml uses the default place; a broken one is reported.
    if (pc::find_project_file(root)) {
        const pc::ProjectConfig config = pc::load_project_config(root);
        if (const std::optional<std::string> configured = pc::configured_memory_map(config)) {
            fs::path path = support::absolute_lexical(root / *configured);
            if (!lies_under(path, root)) {
                const pc::Value* value = config.values().find(pc::MEMORY_MAP_KEY);
                pc::fail_at<support::ValueError>(
                    value != nullptr ? value->place() : pc::Place{},
                    "'" + std::string(pc::MEMORY_MAP_KEY) + "' names " +
                        support::quote_path(support::path_text(path)) +
                        ", which lies outside the project root " +
                        support::quote_path(support::path_text(root)) +
                        " (the memory map must be a file of the project)");
            }
            return path;
        }
    }
    return support::absolute_lexical(root / "sw" / "linux" / "system_memory_map.yml");
}

fs::path resolve_gen_dir(const fs::path& project_root) {
    return support::absolute_lexical(project_root / "sw" / "linux" / "gen");
}

}  // namespace kit::memory_map

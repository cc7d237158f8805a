#include "kit/memory_map/paths.hpp"

#include <fcntl.h>

#include <cerrno>
#include <optional>

#include "kit/yaml/shown.hpp"
#include "support/beneath.hpp"
#include "support/failures.hpp"
#include "support/files.hpp"
#include "support/path_text.hpp"

namespace fs = std::filesystem;
namespace pc = kit::project_config;

namespace kit::memory_map {
namespace {

constexpr const char* MAP_KIND = "the memory map";
constexpr const char* GEN_KIND = "the directory of generated files";

// `path` below `root`, or the refusal that names it (at `place` by `key`, or as a default).
std::string below_or_refused(const pc::ProjectRoot& root, const fs::path& path,
                             const pc::Place& place, std::string_view key, std::string_view what) {
    const std::optional<std::string> rel = pc::path_below(path, root.path());
    if (!rel) pc::refuse_outside_the_project(place, key, what, path, root.path(), false);
    return *rel;
}

}  // namespace

fs::path resolve_memory_map_yml(const fs::path& project_root) {
    const fs::path root_path = support::absolute_lexical(project_root);
    fs::path path = support::absolute_lexical(root_path / DEFAULT_MEMORY_MAP);
    pc::Place place;
    std::string_view key;
    // A project without project.yml uses the default place; a broken one is reported.
    if (pc::find_project_file(root_path)) {
        const pc::ProjectConfig config = pc::load_project_config(root_path);
        if (const std::optional<std::string> configured = pc::configured_memory_map(config)) {
            path = support::absolute_lexical(root_path / *configured);
            const pc::Value* value = config.values().find(pc::MEMORY_MAP_KEY);
            if (value != nullptr) place = value->place();
            key = pc::MEMORY_MAP_KEY;
        }
    }
    const pc::ProjectRoot root(root_path);
    const std::string rel = below_or_refused(root, path, place, key, MAP_KIND);
    // Refused here where the value's place is known; a file that is missing is reported when the
    // map is read, and a link changed after this look is refused then, by its path.
    (void)root.open(rel, O_PATH, place, key, MAP_KIND);
    return path;
}

fs::path resolve_gen_dir(const fs::path& project_root) {
    return support::absolute_lexical(project_root / DEFAULT_GEN_DIR);
}

std::string read_memory_map(const pc::ProjectRoot& root, const fs::path& yml_path) {
    const std::string rel = below_or_refused(root, yml_path, {}, {}, MAP_KIND);
    const std::string shown = yaml::shown_file(support::absolute_lexical(yml_path));
    const support::Fd fd = root.open(rel, O_RDONLY | O_NONBLOCK | O_NOCTTY, {}, {}, MAP_KIND);
    if (!fd.valid()) {
        if (errno == ENOENT) throw support::FileNotFound("memory map not found: " + shown);
        support::throw_os_error(errno, "cannot open memory map " + shown);
    }
    return support::read_regular_fd(fd.get(), "memory map " + shown,
                                    {support::MAX_TEXT_FILE_BYTES, "a YAML file of the kit"});
}

support::Fd make_gen_dir(const pc::ProjectRoot& root, const fs::path& gen_dir) {
    const std::string rel = below_or_refused(root, gen_dir, {}, {}, GEN_KIND);
    support::Fd dir = support::make_dirs_beneath(root.fd(), rel);
    if (!dir.valid()) {
        if (errno == EXDEV)
            pc::refuse_outside_the_project({}, {}, GEN_KIND, gen_dir, root.path(), true);
        support::throw_os_error(errno, "cannot make the directory " +
                                           yaml::shown_file(support::absolute_lexical(gen_dir)));
    }
    return dir;
}

}  // namespace kit::memory_map

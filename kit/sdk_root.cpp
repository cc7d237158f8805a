/*
 * Takes the SDK root from the environment when it is given there, and otherwise climbs from the
 * working directory one parent at a time.
 */
#include "kit/sdk_root.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "support/path_text.hpp"

namespace fs = std::filesystem;

namespace kit {
namespace {

bool is_dir(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<fs::path> resolve_sdk_root() {
    if (const char* env = std::getenv(SDK_ROOT_ENV); env != nullptr && *env != '\0') {
        return support::absolute_lexical(env);
    }
    fs::path dir = support::absolute_lexical(fs::current_path());
    while (true) {
        if (is_dir(dir / "sdk" / "cli")) return dir;
        // A root directory is its own parent, so without this test the climb would never end.
        if (dir == dir.root_path()) return std::nullopt;
        dir = dir.parent_path();
    }
}

}  // namespace kit

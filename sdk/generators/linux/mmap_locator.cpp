#include "sdk/generators/linux/mmap_locator.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "kit/components.hpp"
#include "kit/process.hpp"
#include "kit/project_config/project_config.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"
#include "support/version.hpp"

namespace fs = std::filesystem;

namespace sdk::generators::linux_::mmap_locator {
namespace detail {
namespace {

constexpr std::string_view HELP =
    "usage: mmap_locator [--help | --version]\n"
    "\n"
    "Prints the absolute path of the project's memory-map YAML for the Makefiles: the file\n"
    "that project.yml (the nearest at or above the working directory) names under memory_map,\n"
    "taken from the working directory, else sw/linux/system_memory_map.yml if it exists, else\n"
    "nothing. Run it in the project root. It ends with 0 also when it prints nothing.\n"
    "\n"
    "  --help     show this help and exit (as the only argument)\n"
    "  --version  show the version and exit (as the only argument)";

// The running executable, for a program started by a bare name found along PATH.
std::string own_executable() {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// `path` as the one line of output. A path that is not plain text (a line break, an escape
// sequence, bytes that are not UTF-8) is refused instead: no Makefile can use it, and it must not
// reach a terminal or forge a second line.
// `what` names the path in the message ("the memory map", "'memory_map' gives the path"), at
// `place` when the path comes from a file.
void print_path(const std::string& path, const std::string& what,
                const kit::project_config::Place& place = {}) {
    if (support::needs_quoting(path)) {
        kit::project_config::fail_at<support::ValueError>(
            place, what + " " + support::quote_path(path) +
                       ", which is not plain text (no Makefile can take it)");
    }
    support::print(path);
}

void locate() {
    namespace pc = kit::project_config;
    const std::shared_ptr<const pc::ProjectConfig> config =
        kit::components::load<pc::Loader>().load_project_config();
    if (!config)
        throw support::MissingMember(
            "load_project_config returned no configuration with a key lookup");
    // A set value that is no text (a number, a list) cannot be a path: WrongType.
    if (const std::optional<std::string> configured = pc::configured_memory_map(*config)) {
        const pc::Value* value = config->values().find(pc::MEMORY_MAP_KEY);
        print_path(support::path_text(support::absolute_lexical(*configured)),
                   "'" + std::string(pc::MEMORY_MAP_KEY) + "' gives the path",
                   value != nullptr ? value->place() : pc::Place{});
        return;
    }
    (void)emit_if_exists(FALLBACK);
}

}  // namespace

std::string sdk_root(std::string_view program) {
    std::string self(program);
    // A bare name was found along PATH, and a symbolic link (bin/mmap_locator in an install
    // tree) is not where the program lives: both are resolved through the running executable.
    struct stat st {};
    const bool is_link = ::lstat(self.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (self.find('/') == std::string::npos || is_link) self = own_executable();
    const fs::path dir = support::absolute_lexical(self).parent_path();
    return support::path_text(support::normalize_lexical(dir / ".." / ".."));
}

void add_to_search_path(const std::string& root) {
    auto& path = kit::components::search_path();
    if (std::find(path.begin(), path.end(), root) == path.end()) path.insert(path.begin(), root);
}

bool emit_if_exists(std::string_view path) {
    struct stat st {};
    if (::stat(std::string(path).c_str(), &st) != 0) return false;
    print_path(support::path_text(support::absolute_lexical(fs::path(path))), "the memory map");
    return true;
}

std::optional<std::string> own_answer(const std::vector<std::string>& argv) {
    if (argv.size() != 2) return std::nullopt;
    if (argv[1] == "--help") return std::string(HELP);
    if (argv[1] == "--version") return "mmap_locator " + std::string(support::VERSION);
    return std::nullopt;
}

std::optional<std::string> argument_warning(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return std::nullopt;
    std::string ignored;
    for (size_t i = 1; i < argv.size(); ++i)
        ignored += (i > 1 ? " " : "") + support::quote_path(argv[i]);
    return "mmap_locator: warning: the program takes no arguments (ignored: " + ignored + ")";
}

}  // namespace detail

int main() {
    const auto& argv = kit::process::argv();
    if (const auto answer = detail::own_answer(argv)) {
        support::print(*answer);
        return 0;
    }
    // A Makefile that passes an argument keeps working; its author hears of it.
    if (const auto warning = detail::argument_warning(argv)) support::print_error(*warning);
    detail::add_to_search_path(
        detail::sdk_root(argv.empty() ? std::string_view() : std::string_view(argv[0])));
    try {
        detail::locate();
    } catch (const support::ComponentUnavailable&) {
    } catch (const std::system_error&) {  // every operating-system failure, file-not-found included
    } catch (const std::out_of_range&) {  // missing key
    } catch (const support::WrongType&) {
    } catch (const support::MissingMember&) {
    }
    return 0;
}

}  // namespace sdk::generators::linux_::mmap_locator

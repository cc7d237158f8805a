#include "sdk/cli/commands/linux_steps/mmap.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>

#include "kit/console/console.hpp"
#include "kit/memory_map/components.hpp"
#include "kit/memory_map/paths.hpp"
#include "kit/project_config/project_config.hpp"
#include "support/failures.hpp"
#include "support/fd.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"

namespace fs = std::filesystem;

namespace sdk::cli::commands::linux_steps::mmap {

namespace detail {

std::string relative_text(const fs::path& path, const fs::path& root) {
    if (const std::optional<std::string> rel = kit::project_config::path_below(path, root))
        return rel->empty() ? "." : *rel;
    throw support::ValueError(
        support::quote_path(support::path_text(support::absolute_lexical(path))) +
        " does not lie under the project root " +
        support::quote_path(support::path_text(support::absolute_lexical(root))));
}

std::string held_path(int dir_fd, std::string_view name, const fs::path& shown_dir) {
    const std::string dir = support::descriptor_path(dir_fd);
    struct stat held {
    }, reached{};
    int err = 0;
    if (::fstat(dir_fd, &held) != 0 || ::stat(dir.c_str(), &reached) != 0) {
        err = errno;
    } else if (held.st_dev != reached.st_dev || held.st_ino != reached.st_ino) {
        err = ENOENT;
    }
    if (err != 0) {
        support::throw_os_error(err, "cannot write in " +
                                         support::quote_path(support::path_text(shown_dir)) +
                                         ": /proc/self/fd does not lead to it (is /proc mounted?)");
    }
    return dir + "/" + std::string(name);
}

std::string size_kb(std::uintmax_t bytes) {
    // Dividing by 1024 is exact in binary, and printf rounds the exact value, ties to even.
    char buf[64];
    // For example, 1280 bytes give 1.25 and print as "1.2", while 768 bytes give 0.75 and print as
    // "0.8".
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1024.0);
    return buf;
}

}  // namespace detail

fs::path run_mmap() {
    namespace mm = kit::memory_map;
    const mm::Paths& paths = kit::components::load<mm::Paths>();
    const kit::console::Print& print = kit::components::load<kit::console::Printer>().print;

    const fs::path project_root = support::absolute_lexical(fs::current_path());
    const fs::path yml_path = paths.resolve_memory_map_yml(project_root);
    const fs::path gen_dir = paths.resolve_gen_dir(project_root);
    fs::path out_path = gen_dir / detail::OUTPUT_FILE;

    // Paths are text from files and the file system, never markup.
    const std::string yml_rel =
        kit::console::plain_text(detail::relative_text(yml_path, project_root));
    const std::string out_rel =
        kit::console::plain_text(detail::relative_text(out_path, project_root));
    // From here on the project is reached through its root's descriptor: the map is read and the
    // script written there, never through a link out of the project.
    const kit::project_config::ProjectRoot root(project_root);
    print("🗺  [blue]Generating Vivado address-map TCL from YAML...[/]\n   [dim]YAML:[/]   " +
          yml_rel + "\n   [dim]Output:[/] " + out_rel);

    // The generator and the parser are loaded only now, after the first message.
    const mm::Tcl& tcl = kit::components::load<mm::Tcl>();
    const mm::MemoryMapParser parser = mm::MemoryMapParser::from_text(
        mm::read_memory_map(root, yml_path), support::path_text(yml_path));
    const support::Fd gen = mm::make_gen_dir(root, gen_dir);
    // The generator writes by path: this one names the directory held, not the path text of it,
    // and its failures name the script as the user knows it.
    const std::string held = detail::held_path(gen.get(), detail::OUTPUT_FILE, gen_dir);
    try {
        (void)tcl.generate_tcl(parser, held);
    } catch (const std::system_error& e) {
        support::throw_os_error(
            e.code().value(), "cannot write " + support::quote_path(support::path_text(out_path)));
    }

    struct stat st {};
    if (::fstatat(gen.get(), detail::OUTPUT_FILE, &st, 0) != 0) {
        support::throw_os_error(errno,
                                "cannot stat " + support::quote_path(support::path_text(out_path)));
    }
    print("✅ [green]Address-map TCL emitted:[/] " + out_rel + " [dim](" +
          detail::size_kb(static_cast<std::uintmax_t>(st.st_size)) +
          " KB)[/]\n   [dim]Source it inside Vivado (project open) to update BD address "
          "segments.[/]");
    return out_path;
}

}  // namespace sdk::cli::commands::linux_steps::mmap

// The least of the kit's command-line tool that starts the embedded-Linux memory-map step:
//   cvr linux mmap
// Each level (cvr, cvr linux, cvr linux mmap) answers -h and --help with its own help on
// standard output, status 0, and cvr itself answers --version. Options are taken where they
// stand, left to right, as the parser meets them: `cvr linux mmap --help x` shows the help,
// `cvr linux mmap x --help` is rejected at x. A rejected command line gets one error line and
// the help of the level where it went wrong on standard error, status 2. Run below the project
// root, a memory map that is not found is reported with where the project root is.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/process.hpp"
#include "kit/project_config/project_config.hpp"
#include "sdk/cli/commands/linux_steps/mmap.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"
#include "support/spelling.hpp"
#include "support/version.hpp"

namespace {

constexpr std::string_view TOP_HELP =
    "usage: cvr [-h] [--version] COMMAND ...\n"
    "\n"
    "The kit's command-line tool, as far as the embedded-Linux memory-map step needs it.\n"
    "\n"
    "commands:\n"
    "  linux mmap   write sw/linux/gen/update_address_map.tcl from the YAML memory map that\n"
    "               project.yml names under memory_map, by default\n"
    "               sw/linux/system_memory_map.yml (run it in the project root)\n"
    "\n"
    "options:\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit";

constexpr std::string_view LINUX_HELP =
    "usage: cvr linux [-h] STEP\n"
    "\n"
    "The embedded-Linux steps.\n"
    "\n"
    "steps:\n"
    "  mmap         write sw/linux/gen/update_address_map.tcl from the YAML memory map that\n"
    "               project.yml names under memory_map, by default\n"
    "               sw/linux/system_memory_map.yml (run it in the project root)\n"
    "\n"
    "options:\n"
    "  -h, --help   show this help and exit";

constexpr std::string_view MMAP_HELP =
    "usage: cvr linux mmap [-h]\n"
    "\n"
    "Writes the Vivado address-map script sw/linux/gen/update_address_map.tcl from the YAML\n"
    "memory map that project.yml names under memory_map, by default\n"
    "sw/linux/system_memory_map.yml. Run it in the project root; then, in Vivado with the\n"
    "project and its block design open: source sw/linux/gen/update_address_map.tcl\n"
    "\n"
    "options:\n"
    "  -h, --help   show this help and exit";

// One level of the command line: "cvr", "cvr linux" or "cvr linux mmap".
struct Level {
    std::string_view words;  // the words after "cvr" that lead here, as error lines name them
    std::string_view help;
    bool has_version = false;
};

constexpr Level TOP{"", TOP_HELP, true};
constexpr Level LINUX{"linux", LINUX_HELP};
constexpr Level MMAP{"linux mmap", MMAP_HELP};

// "what 'word'", with the nearest of `known` offered when `word` looks like a typo of it.
std::string unknown(std::string_view what, const std::string& word,
                    const std::vector<std::string_view>& known) {
    return std::string(what) + " '" + support::quote_path(word) + "'" +
           support::did_you_mean(word, known);
}

std::vector<std::string_view> options_of(const Level& level) {
    std::vector<std::string_view> known{"-h", "--help"};
    if (level.has_version) known.push_back("--version");
    return known;
}

int reject(const Level& level, const std::string& what) {
    std::string out = "cvr: ";
    if (!level.words.empty()) out.append(level.words).append(": ");
    out.append(what).append("\n").append(level.help);
    support::print_error(out);
    return 2;
}

// `e` again, naming the project root when the working directory lies below it: the step works
// from the working directory, so a memory map that is not found there may well be found there.
[[noreturn]] void rethrow_with_project_root(const support::FileNotFound& e) {
    namespace fs = std::filesystem;
    std::optional<fs::path> file;
    fs::path here;
    try {
        here = support::absolute_lexical(fs::current_path());
        file = kit::project_config::find_project_file(here);
    } catch (const std::system_error&) {
        throw e;
    }
    if (!file || file->parent_path() == here) throw e;
    // what() ends with the error code's own text, which the new failure adds again.
    std::string stem = e.what();
    const std::string suffix = ": " + e.code().message();
    if (stem.size() >= suffix.size() &&
        stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
        stem.resize(stem.size() - suffix.size());
    throw support::FileNotFound(stem + " (run cvr linux mmap in the project root " +
                                support::quote_path(support::path_text(file->parent_path())) +
                                ", where project.yml is)");
}

bool is_help(std::string_view arg) { return arg == "-h" || arg == "--help"; }

// Takes the options of `level` from args[i] on: the index of its first other word (args.size()
// or more when there is none), or the status to end with at once (help or version shown, or an
// option this level does not have, rejected).
std::variant<size_t, int> take_options(const Level& level, const std::vector<std::string>& args,
                                       size_t i) {
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (is_help(arg)) {
            support::print(level.help);
            return 0;
        }
        if (level.has_version && arg == "--version") {
            support::print("cvr " + std::string(support::VERSION));
            return 0;
        }
        if (!arg.empty() && arg[0] == '-')
            return reject(level, unknown("unknown option", arg, options_of(level)));
        break;
    }
    return i;
}

int run(const std::vector<std::string>& args) {
    // args[0] is the program name (an empty vector, from a start without one, has no command).
    auto next = take_options(TOP, args, 1);
    if (const int* status = std::get_if<int>(&next)) return *status;
    size_t i = std::get<size_t>(next);
    if (i >= args.size()) return reject(TOP, "no command given");
    if (args[i] != "linux") return reject(TOP, unknown("unknown command", args[i], {"linux"}));

    next = take_options(LINUX, args, i + 1);
    if (const int* status = std::get_if<int>(&next)) return *status;
    i = std::get<size_t>(next);
    if (i >= args.size()) return reject(LINUX, "no step given");
    if (args[i] != "mmap") return reject(LINUX, unknown("unknown step", args[i], {"mmap"}));

    next = take_options(MMAP, args, i + 1);
    if (const int* status = std::get_if<int>(&next)) return *status;
    if (std::get<size_t>(next) < args.size()) return reject(MMAP, "takes no arguments");

    try {
        (void)sdk::cli::commands::linux_steps::mmap::run_mmap();
    } catch (const support::FileNotFound& e) {
        rethrow_with_project_root(e);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    support::guard_standard_streams();
    kit::process::record(argc, argv);
    return support::run_reporting_failures("cvr", [] { return run(kit::process::argv()); });
}

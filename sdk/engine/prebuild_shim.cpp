/*
 * Puts a default stage into the process argument vector and hands control to the kit's hook
 * runner. load() must come first: it stores the runner's two functions in one shared object, then
 * rewrites the vector. The runner's main is called without arguments, so that vector is what
 * carries the stage to it. own_answer() has to see the vector before load() does, because the two
 * inserted elements would hide a lone --help or --version from its size check.
 */
#include "sdk/engine/prebuild_shim.hpp"

#include <algorithm>

#include "kit/components.hpp"
#include "kit/process.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"
#include "support/version.hpp"

namespace sdk::engine::prebuild_shim {
namespace {

constexpr std::string_view HELP =
    "usage: prebuild_shim [--stage NAME] [ARGUMENT ...]\n"
    "\n"
    "Runs the project's hooks of one stage through the kit's hook runner: pre_build unless\n"
    "an argument is --stage. The hooks are the commands that project.yml (the nearest at or\n"
    "above the working directory) declares under hooks; each runs with /bin/sh -c from the\n"
    "project root, with the other arguments as $1, $2, ...\n"
    "\n"
    "  --stage NAME, --stage=NAME  the stage to run instead of pre_build (the last one wins)\n"
    "  --                          ends the options; later arguments go to the hooks\n"
    "  -h, --help                  show this help and exit (as the only argument)\n"
    "  --version                   show the version and exit (as the only argument)";

// What load() bound: the module's names for the runner's functions.
struct Bindings {
    // Both stay null until load() has succeeded; bound() relies on that to tell the two states
    // apart.
    kit::hook_runner::MainFn hooks_main = nullptr;
    kit::hook_runner::RunHookFn run_hook = nullptr;
};

Bindings& bindings() {
    static Bindings b;
    return b;
}

// Turns a use before load() into a ComponentUnavailable that names the function, where calling the
// null pointer would be undefined behaviour.
template <class Fn>
Fn bound(Fn fn, std::string_view name) {
    if (fn == nullptr) {
        throw support::ComponentUnavailable("prebuild_shim has not bound " + std::string(name) +
                                            " (load() has not run)");
    }
    return fn;
}

}  // namespace

void load() {
    namespace hr = kit::hook_runner;
    // Both names are taken before anything is bound or rewritten, so a runner that lacks one
    // leaves the module and the argument vector as they were.
    const hr::Runner& runner = kit::components::load<hr::Runner>();
    bindings() = {runner.main, runner.run_hook};
    detail::insert_default_stage(kit::process::argv());
}

kit::hook_runner::RunHookFn run_hook() { return bound(bindings().run_hook, "run_hook"); }

int main() { return detail::exit_status(detail::hooks_main()()); }

namespace detail {

kit::hook_runner::MainFn hooks_main() { return bound(bindings().hooks_main, "_hooks_main"); }

void insert_default_stage(std::vector<std::string>& argv) {
    // This also makes a second load() harmless, as it finds the option the first one inserted. The
    // joined form "--stage=post" is no match, so the default goes in ahead of it; post still runs
    // because the last stage wins.
    if (std::find(argv.begin(), argv.end(), STAGE_OPTION) != argv.end()) return;
    // Without an element here, begin() + 1 below would lie beyond the end.
    if (argv.empty()) argv.emplace_back();
    argv.insert(argv.begin() + 1, {std::string(STAGE_OPTION), std::string(DEFAULT_STAGE)});
}

std::optional<std::string> own_answer(const std::vector<std::string>& argv) {
    if (argv.size() != 2) return std::nullopt;
    if (argv[1] == "--help" || argv[1] == "-h") return std::string(HELP);
    if (argv[1] == "--version") return "prebuild_shim " + std::string(support::VERSION);
    return std::nullopt;
}

int exit_status(const kit::hook_runner::Result& result) {
    if (const int* status = std::get_if<int>(&result)) return *status;
    if (const std::string* text = std::get_if<std::string>(&result)) {
        support::print_error(*text);
        return 1;
    }
    return 0;
}

}  // namespace detail

}  // namespace sdk::engine::prebuild_shim

#pragma once
// How other programs reach the kit's hook runner as a component:
//
//     kit::components::load<kit::hook_runner::Runner>().main();
//
// A program that carries the runner provides it with kit::hook_runner::register_component()
// (hook_runner.hpp); in any other program load<Runner>() looks along the component search path
// for a plug-in hook_runner.so (the kit ships none).
//
// The members are plain function pointers, so that whoever binds them holds the runner's very
// own functions (their addresses compare equal to the runner's).

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/components.hpp"

namespace kit::hook_runner {

// What main() returns: none (there was nothing to run), an exit status, or a message text for
// the caller to print (a command line the runner refuses); a caller ends with 0, the status,
// or 1 after printing the text.
using Result = std::variant<std::monostate, int, std::string>;

using MainFn = Result (*)();
using RunHookFn = int (*)(const std::string& command, const std::filesystem::path& directory,
                          std::string_view stage, const std::vector<std::string>& arguments);

struct Runner {
    static constexpr std::string_view NAME = "hook_runner";
    MainFn main = nullptr;
    RunHookFn run_hook = nullptr;

    void require_members() const {
        components::require(main, "main", NAME);
        components::require(run_hook, "run_hook", NAME);
    }
};

}  // namespace kit::hook_runner

#pragma once
// How other programs reach the kit's hook runner as a component:
//
//     const auto& runner = kit::components::load(kit::hook_runner::COMPONENT_NAME);
//     runner.get<kit::hook_runner::MainFn>(kit::hook_runner::MAIN_MEMBER)();
//
// The members are plain function pointers, so that whoever binds them holds the runner's very
// own functions (their addresses compare equal to the runner's).

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kit::hook_runner {

inline constexpr std::string_view COMPONENT_NAME = "hook_runner";
inline constexpr std::string_view MAIN_MEMBER = "main";
inline constexpr std::string_view RUN_HOOK_MEMBER = "run_hook";

// What main() returns: none (there was nothing to run), an exit status, or a message text for
// the caller to print (a command line the runner refuses); a caller ends with 0, the status,
// or 1 after printing the text.
using Result = std::variant<std::monostate, int, std::string>;

using MainFn = Result (*)();
using RunHookFn = int (*)(const std::string& command, const std::filesystem::path& directory,
                          std::string_view stage, const std::vector<std::string>& arguments);

}  // namespace kit::hook_runner

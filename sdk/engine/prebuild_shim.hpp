#pragma once
// The pre-build hook wrapper, kept for Makefiles and older callers.
//
// It has no logic of its own: it hands over to the kit's hook runner with the stage
// "pre_build" filled in, unless the caller chose a stage with "--stage". New callers use the
// hook runner directly. Older code that links this module gets the runner's run_hook here.
//
// load() does what loading the wrapper did: bind the runner, then rewrite the process argument
// vector. A program that links the wrapper as a library gets its own vector rewritten the same
// way and no hooks run; the prebuild_shim program then calls main().

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/hook_runner/interface.hpp"

namespace sdk::engine::prebuild_shim {

// 1. Binds the hook runner's `main` (as detail::hooks_main) and `run_hook` from the kit
//    component kit::hook_runner::Runner. When the runner cannot be loaded, this throws
//    support::ComponentUnavailable and the argument vector stays untouched.
// 2. Applies detail::insert_default_stage to kit::process::argv().
// Calling it again changes nothing more.
void load();

// The hook runner's own run_hook, as bound by load() (the wrapper never calls it). Throws
// support::ComponentUnavailable when load() has not bound it.
[[nodiscard]] kit::hook_runner::RunHookFn run_hook();

// Calls the bound runner's main with no arguments and gives the exit status of its result
// (detail::exit_status). Catches nothing: the runner's failures reach the caller. Throws
// support::ComponentUnavailable when load() has not bound the runner.
[[nodiscard]] int main();

namespace detail {

inline constexpr std::string_view STAGE_OPTION = "--stage";
inline constexpr std::string_view DEFAULT_STAGE = "pre_build";

// The runner's main, as bound by load(); ComponentUnavailable when it is not bound.
[[nodiscard]] kit::hook_runner::MainFn hooks_main();

// Unless some element of `argv` is exactly STAGE_OPTION (the program name in position 0
// included), inserts STAGE_OPTION and DEFAULT_STAGE at positions 1 and 2. An empty vector is
// taken to have an empty program name, so that the inserted option is never mistaken for one.
void insert_default_stage(std::vector<std::string>& argv);

// What the program answers itself, reading no project and running no hook: its help for
// exactly "--help" or "-h" and its version for exactly "--version" as the only argument of `argv`
// (program name first). std::nullopt for every other command line, which is the runner's.
[[nodiscard]] std::optional<std::string> own_answer(const std::vector<std::string>& argv);

// The exit status of a runner result: none gives 0, an integer that status; a text is written
// to standard error as one line and gives 1.
[[nodiscard]] int exit_status(const kit::hook_runner::Result& result);

}  // namespace detail

}  // namespace sdk::engine::prebuild_shim

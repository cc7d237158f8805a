#pragma once
// The kit's hook runner: runs the commands that a project declares for a build stage.
//
// Hooks are declared in the project configuration (project.yml) under `hooks`, a mapping from
// stage name to the commands of that stage, in order:
//
//     hooks:
//       pre_build:
//         - ./scripts/stamp_version.sh
//         - make -C sw/lib
//       post_build: ./scripts/collect_bitstreams.sh   # a single command may stand alone
//
// Each command is given as written to `/bin/sh -c`, from the project root; the runner adds no
// expansion of its own (quoting, variables and globbing are the shell's). The shell sees the
// stage name as $0, the runner's extra arguments as $1, $2, ..., and CVR_HOOK_STAGE holds the
// stage. Commands run one after the other; the first that fails ends the stage.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/hook_runner/interface.hpp"
#include "kit/project_config/value.hpp"

namespace kit::hook_runner {

inline constexpr std::string_view HOOKS_KEY = "hooks";
inline constexpr std::string_view STAGE_ENV = "CVR_HOOK_STAGE";
// The stages that the kit's own build runs; a project may declare others.
inline constexpr std::array<std::string_view, 2> KNOWN_STAGES = {"pre_build", "post_build"};

// The runner's entry point. Takes its command line from kit::process::argv(): "--stage NAME"
// or "--stage=NAME" (when several are given, the last one wins), "--" ending the options, and
// any other argument passed on to the hooks. Loads the project configuration from the working
// directory and runs the stage's hooks: none when the stage has none, 0 when all succeeded,
// else the status of the first that failed (after one line on standard error naming it). A
// command line without a stage gives the message text to print. A key close to `hooks` or to
// a known stage, and a stage without hooks close to a known or declared one, get a warning on
// standard error first. Failures of the loader (FileNotFound without a project.yml,
// ParseError, UntrustedFile, WrongType for a malformed `hooks`, at its place) and of the
// operating system travel to the caller.
[[nodiscard]] Result main();

// Runs one command with `/bin/sh -c` in `directory`, with CVR_HOOK_STAGE set to `stage`, the
// stage as the shell's $0 and `arguments` as its positional parameters. Returns the exit
// status, 128 + the signal number when a signal ended it, or 127 when the shell could not be
// started. Throws std::system_error when no process can be made.
[[nodiscard]] int run_hook(const std::string& command, const std::filesystem::path& directory,
                           std::string_view stage, const std::vector<std::string>& arguments);

// Provides this runner as the component Runner of the program (idempotent).
void register_component();

namespace detail {

struct Invocation {
    std::optional<std::string> stage;
    std::vector<std::string> arguments;
};

// The command line `argv` (program name first) as an invocation, or the message text that
// refuses it.
[[nodiscard]] std::variant<Invocation, std::string> parse_arguments(
    const std::vector<std::string>& argv);

// The commands that `config` (a project's top-level mapping) declares for `stage`; empty when
// there is no `hooks` key, no entry for the stage, or a null one. Throws
// support::WrongType, at the value's place, for a `hooks` that is no mapping or an entry that
// is neither a text nor a list of texts.
[[nodiscard]] std::vector<std::string> stage_commands(const project_config::Mapping& config,
                                                      std::string_view stage);

// The stage that `stage` is most likely a misspelling of, when it is neither a known stage nor
// one that `config` declares hooks for.
[[nodiscard]] std::optional<std::string> meant_stage(const project_config::Mapping& config,
                                                     std::string_view stage);

}  // namespace detail

}  // namespace kit::hook_runner

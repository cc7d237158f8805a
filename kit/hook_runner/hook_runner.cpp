#include "kit/hook_runner/hook_runner.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kit/components.hpp"
#include "kit/process.hpp"
#include "kit/project_config/project_config.hpp"
#include "kit/yaml/shown.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"
#include "support/spelling.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kit::hook_runner {
namespace {

constexpr std::string_view STAGE_OPTION = "--stage";
constexpr std::string_view PROGRAM = "hook_runner";

std::string message(std::string_view text) {
    return std::string(PROGRAM) + ": " + std::string(text);
}

// This process's environment with STAGE_ENV set to `stage`.
std::vector<std::string> hook_environment(std::string_view stage) {
    // The "=" is part of the prefix, so that a variable whose name merely begins with STAGE_ENV is
    // kept.
    const std::string prefix = std::string(STAGE_ENV) + "=";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // An inherited setting is left out; otherwise the child would get two entries of the same
        // name, and which one counts would be uncertain.
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
    }
    env.push_back(prefix + std::string(stage));
    return env;
}

// Gives nullptr for a `hooks` that is no mapping as well as for a missing one, so the warnings
// pass over a malformed value and stage_commands() is left to report it.
const project_config::Mapping* hooks_of(const project_config::Mapping& config) {
    const project_config::Value* hooks = config.find(HOOKS_KEY);
    return hooks != nullptr && hooks->is_mapping() ? &hooks->as_mapping() : nullptr;
}

// The warnings about what the project probably meant, before anything runs.
void warn(const project_config::Mapping& config, const std::string& stage) {
    project_config::warn_near_misses(config, {HOOKS_KEY});
    if (const project_config::Mapping* hooks = hooks_of(config))
        project_config::warn_near_misses(*hooks, {KNOWN_STAGES.begin(), KNOWN_STAGES.end()});
    if (const auto meant = detail::meant_stage(config, stage))
        support::print_error("warning: unknown stage " + yaml::shown_text(stage) +
                             "; did you mean " + yaml::shown_text(*meant) + "?");
}

// The pointers lead into the strings of `texts`, which must therefore outlive the result and stay
// unchanged. The closing nullptr marks the end of the array for execve().
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    p.reserve(texts.size() + 1);
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

int run_hook(const std::string& command, const std::filesystem::path& directory,
             std::string_view stage, const std::vector<std::string>& arguments) {
    // Everything the child needs is built before fork(), so that the child only calls
    // async-signal-safe functions.
    std::vector<std::string> args = {"sh", "-c", command, std::string(stage)};
    // The stage, placed right after the command, becomes $0, so these begin at $1.
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = hook_environment(stage);
    std::vector<char*> argv_p = pointers(args);
    std::vector<char*> env_p = pointers(env);
    const std::string dir = directory.string();

    const pid_t pid = ::fork();
    if (pid < 0) support::throw_os_error(errno, "cannot start a hook");
    if (pid == 0) {
        // _exit() ends the child without running the exit handlers or flushing the stdio buffers
        // it copied from the parent, which could print buffered output twice. An unusable
        // directory gives the same 127 as a shell that cannot be started.
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::execve("/bin/sh", argv_p.data(), env_p.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal handled in this process can interrupt the wait with EINTR; the child is still
    // running then, so the wait is repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) support::throw_os_error(errno, "cannot wait for a hook");
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // SIGTERM, number 15, gives 143, the way shells report it.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

Result main() {
    auto parsed = detail::parse_arguments(kit::process::argv());
    if (auto* refusal = std::get_if<std::string>(&parsed)) return std::move(*refusal);
    const auto& call = std::get<detail::Invocation>(parsed);
    // parse_arguments() refuses a command line without a stage, so the optional holds a value
    // here.
    const std::string& stage = *call.stage;

    const project_config::ProjectConfig config = project_config::load_project_config();
    // The warnings come before stage_commands(), which may throw, and before the early return for
    // an empty stage, where a misspelled name is the likely cause.
    warn(config.values(), stage);
    const std::vector<std::string> commands = detail::stage_commands(config.values(), stage);
    if (commands.empty()) return std::monostate{};
    for (const std::string& command : commands) {
        const int status = run_hook(command, config.project_root(), stage, call.arguments);
        if (status != 0) {
            support::print_error(message(support::quote_path(stage) + " hook failed with status " +
                                         std::to_string(status) + ": " +
                                         support::quote_text(command)));
            return status;
        }
    }
    return 0;
}

void register_component() { components::provide(Runner{&main, &run_hook}); }

namespace detail {

std::variant<Invocation, std::string> parse_arguments(const std::vector<std::string>& argv) {
    Invocation call;
    bool options = true;
    // Index 0 is the program name. Once "--" has cleared `options`, every later word goes to the
    // hooks, a second "--" included.
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == STAGE_OPTION) {
            // The end test has to come first, since argv[i + 1] does not exist for a trailing
            // --stage. The next word is taken as the name whatever it looks like.
            if (i + 1 == argv.size() || argv[i + 1].empty()) {
                return message("--stage needs a stage name");
            }
            call.stage = argv[++i];
        } else if (options && arg.size() > STAGE_OPTION.size() &&
                   arg.compare(0, STAGE_OPTION.size(), STAGE_OPTION) == 0 &&
                   arg[STAGE_OPTION.size()] == '=') {
            // "--stage" has 7 characters, so in "--stage=x" the "=" is at index 7 and the name
            // starts at 8. A word such as "--stages" fails the test for "=" and is passed on to
            // the hooks.
            call.stage = arg.substr(STAGE_OPTION.size() + 1);
            if (call.stage->empty()) return message("--stage needs a stage name");
        } else {
            call.arguments.push_back(arg);
        }
    }
    if (!call.stage) return message("no stage given (use --stage NAME)");
    return call;
}

std::vector<std::string> stage_commands(const project_config::Mapping& config,
                                        std::string_view stage) {
    using project_config::a_kind;
    using project_config::fail_at;
    using project_config::Value;
    const Value* hooks = config.find(HOOKS_KEY);
    if (hooks == nullptr || hooks->is_null()) return {};
    if (!hooks->is_mapping()) {
        fail_at<support::WrongType>(
            hooks->place(),
            "'hooks' must be a mapping from stage to commands, not " + a_kind(hooks->kind()));
    }
    const Value* entry = hooks->as_mapping().find(stage);
    if (entry == nullptr || entry->is_null()) return {};
    const std::string name = yaml::shown_text("hooks." + std::string(stage));
    if (entry->is_text()) return {entry->as_text()};
    if (entry->kind() != Value::Kind::list) {
        fail_at<support::WrongType>(entry->place(), name +
                                                        " must be a command or a list of "
                                                        "commands, not " +
                                                        a_kind(entry->kind()));
    }
    std::vector<std::string> commands;
    for (const Value& item : entry->as_list()) {
        if (!item.is_text()) {
            // `- echo "a: b"` is a mapping by YAML's rules, which surprises everyone once.
            const std::string hint =
                item.is_mapping()
                    ? " (': ' in an unquoted command makes a mapping: quote the whole command)"
                    : "";
            fail_at<support::WrongType>(
                item.place(), name + " item " + std::to_string(commands.size() + 1) +
                                  " must be a command text, not " + a_kind(item.kind()) + hint);
        }
        commands.push_back(item.as_text());
    }
    return commands;
}

std::optional<std::string> meant_stage(const project_config::Mapping& config,
                                       std::string_view stage) {
    std::vector<std::string_view> stages(KNOWN_STAGES.begin(), KNOWN_STAGES.end());
    const project_config::Mapping* hooks = hooks_of(config);
    if (hooks != nullptr) {
        // A declared stage is taken as meant, even if its entry is null or an empty list.
        if (hooks->contains(stage)) return std::nullopt;
        for (const auto& [declared, commands] : *hooks) stages.push_back(declared);
    }
    // This catches the known stages that the project declares no hooks for: running post_build
    // without any is normal and gets no warning.
    if (std::find(stages.begin(), stages.end(), stage) != stages.end()) return std::nullopt;
    return support::near_miss(stage, stages);
}

}  // namespace detail

}  // namespace kit::hook_runner

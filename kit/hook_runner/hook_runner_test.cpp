/*
 * Tests the runner from the inside out: the argument parser and the configuration reader on values
 * built in memory, then run_hook() with real shell processes in a temporary directory, and last
 * the component registration. A hook runs in a child process, so its effects are checked through
 * the returned status or through an out.txt that the command writes. main() is not called here;
 * only its address is compared.
 */
#include "kit/hook_runner/hook_runner.hpp"

#include <gtest/gtest.h>

#include "kit/components.hpp"
#include "support/failures.hpp"
#include "tests/support/temp_dir.hpp"

namespace kit::hook_runner {
namespace {

using project_config::List;
using project_config::Mapping;
using project_config::Value;
using Texts = std::vector<std::string>;

TEST(HookRunnerArguments, TakesTheLastStageAndPassesTheRestOn) {
    struct Case {
        const char* name;
        Texts argv;
        std::string stage;
        Texts arguments;
    };
    const Case cases[] = {
        {"separate", {"p", "--stage", "pre_build"}, "pre_build", {}},
        {"joined", {"p", "--stage=post_build"}, "post_build", {}},
        {"joined after separate: last wins", {"p", "--stage", "pre_build", "--stage=x"}, "x", {}},
        {"separate after joined: last wins", {"p", "--stage=x", "--stage", "y"}, "y", {}},
        {"other arguments in order", {"p", "--stage", "s", "a", "b"}, "s", {"a", "b"}},
        {"arguments before the stage", {"p", "a", "--stage", "s", "b"}, "s", {"a", "b"}},
        {"-- ends the options", {"p", "--stage", "s", "--", "--stage=z"}, "s", {"--stage=z"}},
        {"program name is not an argument", {"--stage=s"}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = detail::parse_arguments(c.argv);
        // An empty `stage` in the table marks a command line that must be refused.
        if (c.stage.empty()) {
            EXPECT_EQ(std::get<std::string>(parsed),
                      "hook_runner: no stage given (use --stage NAME)");
            continue;
        }
        const auto& call = std::get<detail::Invocation>(parsed);
        EXPECT_EQ(call.stage, c.stage);
        EXPECT_EQ(call.arguments, c.arguments);
    }
}

TEST(HookRunnerArguments, RefusesAMissingOrEmptyStage) {
    // The first command line has no --stage at all; the others have one without a name: at the end
    // of the line, with nothing after "=", and followed by an empty word.
    const Texts refused[] = {{"p"}, {"p", "--stage"}, {"p", "--stage="}, {"p", "--stage", ""}};
    for (const Texts& argv : refused) {
        SCOPED_TRACE(argv.size());
        EXPECT_TRUE(std::holds_alternative<std::string>(detail::parse_arguments(argv)));
    }
    EXPECT_EQ(std::get<std::string>(detail::parse_arguments({"p", "--stage"})),
              "hook_runner: --stage needs a stage name");
}

Mapping with_hooks(Value hooks) {
    Mapping m;
    m.set("name", "demo");
    m.set("hooks", std::move(hooks));
    return m;
}

// Declares post_build as well, so that a reader picking the wrong stage would return "echo post"
// and fail the comparison.
Mapping stages(Value pre_build) {
    Mapping hooks;
    hooks.set("pre_build", std::move(pre_build));
    hooks.set("post_build", List{"echo post"});
    return hooks;
}

TEST(HookRunnerConfig, ReadsTheCommandsOfTheStage) {
    struct Case {
        const char* name;
        Mapping config;
        Texts expected;
    };
    // An absent or null value, at either level, means no commands, just as an empty list does;
    // none of these may throw.
    const Case cases[] = {
        {"no hooks key", Mapping{}, {}},
        {"null hooks", with_hooks(Value()), {}},
        {"stage not declared", with_hooks(Mapping{}), {}},
        {"null stage", with_hooks(stages(Value())), {}},
        {"list in order",
         with_hooks(stages(List{"make gen", "echo 'a b'"})),
         {"make gen", "echo 'a b'"}},
        {"one text", with_hooks(stages("make gen")), {"make gen"}},
        {"empty list", with_hooks(stages(List{})), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::stage_commands(c.config, "pre_build"), c.expected);
    }
}

TEST(HookRunnerConfig, RefusesMalformedHooksWithWhereAndWhat) {
    struct Case {
        Mapping config;
        const char* message;
    };
    // Values built in code come from no file, so the expected messages begin with the problem
    // itself and not with a place.
    const Case cases[] = {
        {with_hooks(List{"x"}), "'hooks' must be a mapping from stage to commands, not a list"},
        {with_hooks(stages(3)),
         "'hooks.pre_build' must be a command or a list of commands, not an integer"},
        {with_hooks(stages(List{"ok", true})),
         "'hooks.pre_build' item 2 must be a command text, not a boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            (void)detail::stage_commands(c.config, "pre_build");
            // Without this line, a call that returns normally would let the case pass.
            ADD_FAILURE() << "no failure";
        } catch (const support::WrongType& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(HookRunnerRunHook, RunsTheCommandThroughTheShellInTheDirectory) {
    testing_support::TempDir dir;
    // "$*" joins the parameters with spaces and so cannot show where one ends; "$#" can: it is 2
    // for "a b" and "c", and would be 3 had the space split the first. out.txt is a relative path,
    // so finding it in `dir` already shows where the shell ran, and pwd confirms it.
    const int status = run_hook(
        "printf '%s|%s|%s|%s|' \"$0\" \"$CVR_HOOK_STAGE\" \"$#\" \"$*\" > out.txt; pwd >> out.txt",
        dir.path(), "pre_build", {"a b", "c"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing_support::read_file(dir / "out.txt"),
              "pre_build|pre_build|2|a b c|" + dir.path().string() + "\n");
}

TEST(HookRunnerRunHook, PassesTheCommandAsWrittenWithoutExpansionOfItsOwn) {
    testing_support::TempDir dir;
    // Quotes keep the glob and the variable from the shell; nothing else may expand them.
    EXPECT_EQ(run_hook("printf '%s' '*' '$HOME' > out.txt", dir.path(), "s", {}), 0);
    EXPECT_EQ(testing_support::read_file(dir / "out.txt"), "*$HOME");
}

TEST(HookRunnerRunHook, ReturnsTheStatusOfTheCommand) {
    testing_support::TempDir dir;
    struct Case {
        const char* command;
        int status;
    };
    // "$$" is the shell's own process id, so the kill ends the shell itself and takes the signal
    // branch: 128 + 15 = 143. For the unknown command, 127 is an ordinary exit status that the
    // shell chooses.
    const Case cases[] = {{"true", 0},
                          {"exit 3", 3},
                          {"kill -TERM $$", 128 + 15},
                          {"no-such-command-here 2>/dev/null", 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(run_hook(c.command, dir.path(), "s", {}), c.status);
    }
    // Here 127 comes from the child before any shell starts, because changing to the missing
    // directory fails; `true` itself would have given 0.
    EXPECT_EQ(run_hook("true", dir / "missing", "s", {}), 127);
}

TEST(HookRunnerComponent, OffersItsOwnFunctions) {
    // Has to come before load(), which would otherwise look for a plug-in.
    register_component();
    const Runner& component = components::load<Runner>();
    EXPECT_EQ(component.main, &main);
    EXPECT_EQ(component.run_hook, &run_hook);
    components::restore<Runner>();
}

}  // namespace
}  // namespace kit::hook_runner

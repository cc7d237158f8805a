/*
 * Runs the wrapper against a fake hook runner, so no project is read and no hook runs. The fixture
 * registers the fake before each test, then withdraws it and restores the process argument vector.
 * The fake's main records the vector it sees in one global and returns the result a test has put
 * in another. The wrapper's bindings are static and outlive a test, so each test that depends on
 * them calls load() itself.
 */
#include "sdk/engine/prebuild_shim.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/components.hpp"
#include "kit/process.hpp"
#include "support/failures.hpp"

namespace sdk::engine::prebuild_shim {
namespace {

namespace hr = kit::hook_runner;
using ::testing::ElementsAreArray;
using Texts = std::vector<std::string>;

// A stand-in runner that remembers what it saw and returns what the test asks for.
hr::Result next_result;
// A global, because the runner is registered as plain function pointers, which cannot carry
// captured state.
Texts seen_argv;

hr::Result fake_main() {
    seen_argv = kit::process::argv();
    return next_result;
}

// Only its address matters here: the tests compare the pointer and never call it.
int fake_run_hook(const std::string&, const std::filesystem::path&, std::string_view,
                  const std::vector<std::string>&) {
    return 42;
}

class PrebuildShim : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_argv_ = kit::process::argv();
        register_runner(true);
    }
    void TearDown() override {
        kit::process::argv() = saved_argv_;
        kit::components::withdraw<hr::Runner>();
    }
    // Without run_hook the runner is registered with a null pointer, which load() is expected to
    // refuse as a missing name.
    static void register_runner(bool with_run_hook) {
        kit::components::provide(hr::Runner{&fake_main, with_run_hook ? &fake_run_hook : nullptr});
    }
    Texts saved_argv_;
};

TEST_F(PrebuildShim, InsertsTheDefaultStageUnlessAnElementIsExactlyTheOption) {
    struct Case {
        const char* name;
        Texts before;
        Texts after;
    };
    const Case cases[] = {
        {"no arguments", {"prebuild_shim"}, {"prebuild_shim", "--stage", "pre_build"}},
        {"a and b", {"p", "a", "b"}, {"p", "--stage", "pre_build", "a", "b"}},
        {"explicit stage anywhere", {"p", "a", "--stage", "post"}, {"p", "a", "--stage", "post"}},
        {"joined form is no match",
         {"p", "--stage=post"},
         {"p", "--stage", "pre_build", "--stage=post"}},
        {"program name takes part", {"--stage", "a"}, {"--stage", "a"}},
        {"whole element compared",
         {"p", "--stage ", "--Stage"},
         {"p", "--stage", "pre_build", "--stage ", "--Stage"}},
        {"empty vector", {}, {"", "--stage", "pre_build"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::process::argv() = c.before;
        load();
        EXPECT_THAT(kit::process::argv(), ElementsAreArray(c.after));
        // The second load() must find the option already there and add nothing.
        load();
        EXPECT_THAT(kit::process::argv(), ElementsAreArray(c.after)) << "after a second load";
    }
}

TEST_F(PrebuildShim, BindsTheRunnersOwnFunctions) {
    kit::process::argv() = {"p"};
    load();
    EXPECT_EQ(run_hook(), &fake_run_hook);
    EXPECT_EQ(detail::hooks_main(), &fake_main);
}

TEST_F(PrebuildShim, ARunnerThatCannotBeLoadedFailsBeforeTheVectorIsTouched) {
    struct Case {
        const char* name;
        bool registered;
        bool with_run_hook;
        const char* message;
    };
    const Case cases[] = {
        {"no runner", false, false, "no module named 'hook_runner'"},
        {"runner without run_hook", true, false,
         "cannot import name 'run_hook' from 'hook_runner'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() has registered a complete runner, which must go before either failure case can
        // arise.
        kit::components::withdraw<hr::Runner>();
        if (c.registered) register_runner(c.with_run_hook);
        const auto saved_path = kit::components::search_path();
        // Emptied so that the outcome does not depend on runners that could be found through the
        // path. The path is shared by the whole process, so the saved copy goes back after the
        // catch.
        kit::components::search_path().clear();
        kit::process::argv() = {"p", "a"};
        try {
            load();
            // Unlike FAIL(), this does not return from the test, so the search path is still
            // restored.
            ADD_FAILURE() << "no failure";
        } catch (const support::ComponentUnavailable& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        kit::components::search_path() = saved_path;
        // load() takes both functions before it rewrites anything, so a failure must leave the two
        // elements as they were.
        EXPECT_THAT(kit::process::argv(), ElementsAreArray(Texts{"p", "a"}));
    }
}

TEST_F(PrebuildShim, MainRunsTheRunnerOnTheRewrittenVectorAndEndsWithItsStatus) {
    struct Case {
        const char* name;
        hr::Result result;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"none", std::monostate{}, 0, ""},
        {"zero", 0, 0, ""},
        {"three", 3, 3, ""},
        {"text", std::string("hook_runner: no stage"), 1, "hook_runner: no stage\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, since the previous load() left its inserted stage in the
        // vector.
        kit::process::argv() = {"prebuild_shim", "a"};
        next_result = c.result;
        // Keeps a vector recorded in the previous case from passing for one seen in this case.
        seen_argv.clear();
        load();
        ::testing::internal::CaptureStderr();
        // Inside this namespace the plain name means the wrapper's main, not the entry point of
        // the test program.
        const int status = main();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(status, c.status);
        EXPECT_THAT(seen_argv,
                    ElementsAreArray(Texts{"prebuild_shim", "--stage", "pre_build", "a"}));
    }
}

// Uses no fixture, because exit_status() needs neither a runner nor a previous load().
TEST(PrebuildShimExitStatus, MapsNoneIntegersAndTexts) {
    EXPECT_EQ(detail::exit_status(std::monostate{}), 0);
    EXPECT_EQ(detail::exit_status(7), 7);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(detail::exit_status(std::string("stop: a b")), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "stop: a b\n");
}

}  // namespace
}  // namespace sdk::engine::prebuild_shim

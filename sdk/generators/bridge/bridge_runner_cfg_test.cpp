/*
 * Tests that configure() puts the program's own directory on the component search path, and that a
 * plug-in then resolves through it. A global environment configures once before the first test, as
 * the real runner would. The search path is state shared by the whole process, so the fixture
 * copies it before each test and writes it back afterwards.
 */
#include "sdk/generators/bridge/bridge_runner_cfg.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/components.hpp"
#include "sdk/generators/bridge/package_test.hpp"

namespace sdk::generators::bridge::bridge_runner_cfg {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The runner configures once, before any bridge test runs.
class RunnerConfiguration : public ::testing::Environment {
  public:
    void SetUp() override { configure(); }
};
// The initialiser runs before main(), so the environment is registered by the time the tests
// start. GoogleTest takes ownership of the object; deleting it here would free it twice.
const auto* const runner_configuration =
    ::testing::AddGlobalTestEnvironment(new RunnerConfiguration);

// Each test starts from its own search path and gives the runner's back afterwards.
class BridgeRunnerCfg : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = kit::components::search_path(); }
    // TearDown also runs after a failed ASSERT, so a test that stops early cannot leave its path
    // to the next one.
    void TearDown() override { kit::components::search_path() = saved_; }
    std::vector<std::string> saved_;
};

TEST_F(BridgeRunnerCfg, OwnDirectoryIsWhereThisTestProgramLives) {
    // Holds while the configuration code is linked into this program; inside a shared object,
    // own_directory() would name that object's directory instead.
    EXPECT_EQ(detail::own_directory(),
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

TEST_F(BridgeRunnerCfg, PutsItsDirectoryFirstOnceAndOnlyWhenTheExactTextIsMissing) {
    const std::string own = detail::own_directory();
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    // Entries are compared as text. With own = "/x", a path of {"/x/"} becomes {"/x", "/x/"},
    // although both name one directory.
    const Case cases[] = {
        {"empty path", {}, {own}},
        {"in front of the others", {"/a", "b"}, {own, "/a", "b"}},
        {"already first", {own, "/a"}, {own, "/a"}},
        {"already later on", {"/a", own}, {"/a", own}},
        {"another spelling is another text", {own + "/"}, {own, own + "/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kit::components::search_path() = c.before;
        configure();
        EXPECT_THAT(kit::components::search_path(), ElementsAreArray(c.after));
        configure();
        EXPECT_THAT(kit::components::search_path(), ElementsAreArray(c.after)) << "second call";
    }
}

TEST_F(BridgeRunnerCfg, PackageComponentsResolveAfterTheRunnerConfigured) {
    // This test does not call configure() itself: it checks the path that the environment left.
    // The ASSERT guards front(), which is undefined on an empty vector.
    ASSERT_FALSE(kit::components::search_path().empty());
    EXPECT_EQ(kit::components::search_path().front(), detail::own_directory());
    EXPECT_EQ(kit::components::load<Package>().package(), "bridge");
}

TEST_F(BridgeRunnerCfg, DeclaresOnlyThePackageInitialiserAsNotCollected) {
    EXPECT_THAT(COLLECT_IGNORE, ElementsAre("package_init.cpp"));
}

}  // namespace
}  // namespace sdk::generators::bridge::bridge_runner_cfg

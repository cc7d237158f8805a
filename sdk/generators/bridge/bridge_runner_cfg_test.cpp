#include "sdk/generators/bridge/bridge_runner_cfg.hpp"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "kit/components.hpp"
#include "sdk/generators/bridge/package_test.hpp"
#include "tests/support/temp_dir.hpp"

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

// Loaded as "./probe/own_directory_probe.so" from the test program's directory, asked once the
// working directory is elsewhere: the loader's relative name would lead below the new one.
TEST_F(BridgeRunnerCfg, ASharedObjectLoadedByARelativeNameNamesItsOwnDirectoryAfterACd) {
    const std::filesystem::path probe = OWN_DIRECTORY_PROBE;
    const std::filesystem::path before = std::filesystem::current_path();
    struct Restore {
        std::filesystem::path dir;
        ~Restore() { std::filesystem::current_path(dir); }
    } restore{before};
    std::filesystem::current_path(probe.parent_path().parent_path());
    const std::string relative =
        "./" + (probe.parent_path().filename() / probe.filename()).string();
    const std::unique_ptr<void, int (*)(void*)> handle(::dlopen(relative.c_str(), RTLD_NOW),
                                                       ::dlclose);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto* own =
        reinterpret_cast<const char* (*)()>(::dlsym(handle.get(), "bridge_probe_own_directory"));
    ASSERT_NE(own, nullptr) << ::dlerror();
    const testing_support::TempDir elsewhere;
    std::filesystem::create_directories(elsewhere / probe.parent_path().filename());
    std::filesystem::current_path(elsewhere.path());
    EXPECT_EQ(std::string(own()), std::filesystem::canonical(probe.parent_path()).string());
    EXPECT_NE(std::string(own()), detail::own_directory()) << "the probe's own copy answered";
}

// The lines of /proc/self/maps as the kernel writes them: the mapping that holds the address
// (its end excluded), the name after the blanks that follow the inode, blanks and a newline
// (written \012) in the name kept, a nameless mapping and an address outside all of them none.
TEST(MappedFileOf, FindsTheNameOfTheMappingThatHoldsTheAddress) {
    const std::string maps =
        "55d0a000-55d0b000 r--p 00000000 fe:00 1234                       /usr/bin/prog\n"
        "55d0b000-55d0c000 r-xp 00001000 fe:00 1234                       /usr/bin/prog\n"
        "7f0000000000-7f0000001000 r-xp 00000000 fe:00 99   /tmp/a dir/x\\012y.so (deleted)\n"
        "7f0000002000-7f0000003000 rw-p 00000000 00:00 0 \n"
        "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                  [stack]";
    struct Case {
        std::uintptr_t address;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {0x55d0a000, "/usr/bin/prog"},  {0x55d0b7ff, "/usr/bin/prog"},
        {0x55d0c000, std::nullopt},     {0x7f0000000010, "/tmp/a dir/x\ny.so (deleted)"},
        {0x7f0000002010, std::nullopt}, {0x7ffd00000100, "[stack]"},
        {0x1000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(detail::mapped_file_of(maps, c.address), c.file);
    }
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

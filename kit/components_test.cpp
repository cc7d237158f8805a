#include "kit/components.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/temp_dir.hpp"

namespace kit::components {
namespace {

namespace fs = std::filesystem;
using support::ComponentUnavailable;
using testing_support::TempDir;

// Each test uses its own component names: a plug-in, once loaded, stays loaded.
class ComponentsTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = search_path(); }
    void TearDown() override { search_path() = saved_; }

    // Puts a copy of `so` at <dir>/<name>.so.
    static void install(const fs::path& dir, const std::string& name, const char* so) {
        fs::create_directories(dir);
        fs::copy_file(so, dir / (name + ".so"), fs::copy_options::overwrite_existing);
    }

    static std::string what_of(std::string_view name) {
        try {
            (void)load(name);
        } catch (const ComponentUnavailable& e) {
            return e.what();
        }
        return "(loaded)";
    }

  private:
    std::vector<std::string> saved_;
};

TEST_F(ComponentsTest, BuiltinComponentIsFoundByNameUntilWithdrawn) {
    Component c("builtin_a");
    c.set<int>("answer", 42);
    register_builtin(std::move(c));
    EXPECT_EQ(load("builtin_a").get<int>("answer"), 42);
    withdraw("builtin_a");
    EXPECT_EQ(what_of("builtin_a"), "no module named 'builtin_a'");
}

TEST_F(ComponentsTest, MembersThatAreMissingOrOfAnotherTypeAreUnavailable) {
    Component c("builtin_b");
    c.set<int>("answer", 42);
    register_builtin(std::move(c));
    const Component& loaded = load("builtin_b");
    try {
        (void)loaded.get<int>("question");
        ADD_FAILURE() << "no failure";
    } catch (const ComponentUnavailable& e) {
        EXPECT_STREQ(e.what(), "cannot import name 'question' from 'builtin_b'");
    }
    EXPECT_THROW((void)loaded.get<std::string>("answer"), ComponentUnavailable);
    withdraw("builtin_b");
}

TEST_F(ComponentsTest, PluginAlongTheSearchPathProvidesAMissingComponent) {
    TempDir dir;
    install(dir / "second", "plug_a", TEST_PLUGIN);
    install(dir / "third", "plug_a", TEST_PLUGIN_NO_PROVIDER);  // never reached: the first wins
    search_path() = {(dir / "first").string(), (dir / "second").string(), (dir / "third").string()};
    const Component& c = load("plug_a");
    EXPECT_EQ(c.get<std::string>("greeting"), "hello from plug_a");
    EXPECT_EQ((c.get<std::function<int(int, int)>>("add")(2, 3)), 5);
    EXPECT_EQ(&load("plug_a"), &c);  // loaded once and kept
}

TEST_F(ComponentsTest, BuiltinIsPreferredToAPluginOfTheSameName) {
    TempDir dir;
    install(dir.path(), "plug_b", TEST_PLUGIN);
    search_path() = {dir.path().string()};
    Component c("plug_b");
    c.set<std::string>("greeting", "built in");
    register_builtin(std::move(c));
    EXPECT_EQ(load("plug_b").get<std::string>("greeting"), "built in");
    withdraw("plug_b");
    EXPECT_EQ(load("plug_b").get<std::string>("greeting"), "hello from plug_b");
}

TEST_F(ComponentsTest, BrokenPluginsAreUnavailable) {
    TempDir dir;
    install(dir.path(), "plug_none", TEST_PLUGIN_NO_PROVIDER);
    dir.write("plug_text.so", "not a shared object\n");
    fs::create_directories(dir / "plug_dir.so");  // not a regular file: skipped
    search_path() = {dir.path().string()};
    EXPECT_NE(what_of("plug_none").find("has no kit_component_provide"), std::string::npos);
    EXPECT_NE(what_of("plug_text").find("cannot load component 'plug_text'"), std::string::npos);
    EXPECT_EQ(what_of("plug_dir"), "no module named 'plug_dir'");
}

}  // namespace
}  // namespace kit::components

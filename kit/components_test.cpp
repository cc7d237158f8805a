#include "kit/components.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "kit/components_test.hpp"
#include "tests/support/temp_dir.hpp"

namespace kit::components {
namespace {

namespace fs = std::filesystem;
using support::ComponentUnavailable;
using test::Greeter;
using testing_support::TempDir;

// Small interfaces of the tests' own. Each test uses its own component names, since a plug-in,
// once loaded, stays loaded.
struct Answer {
    static constexpr std::string_view NAME = "answer";
    std::function<int()> answer;
    std::function<int()> question;

    void require_members() const {
        // The order matters: with both members empty, the failure names "answer".
        require(answer, "answer", NAME);
        require(question, "question", NAME);
    }
};

// Another interface under Answer's name.
struct OtherAnswer {
    // Slots are keyed by this text alone, so both structs share one slot and only the type stored
    // in it tells them apart.
    static constexpr std::string_view NAME = "answer";
    std::function<std::string()> answer;

    void require_members() const { require(answer, "answer", NAME); }
};

// An interface whose module has its own component.
struct Own {
    static constexpr std::string_view NAME = "own";
    std::function<int()> answer;

    void require_members() const { require(answer, "answer", NAME); }
    // load() detects this function at compile time and stores its result in the slot when nothing
    // is provided or withdrawn.
    static Own builtin() {
        return {[] { return 42; }};
    }
};

// An interface that nothing provides, under the name `Name`.
template <size_t N>
struct Text {
    // Public, so that Text can be the type of a template parameter and a string literal can be
    // written as the argument.
    char text[N];
    constexpr Text(const char (&t)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = t[i];
    }
};
template <Text Name>
struct Missing {
    // Drops the literal's terminating NUL: "plug_dir" has N = 9 and gives a NAME of 8 characters.
    static constexpr std::string_view NAME{Name.text, sizeof(Name.text) - 1};
    std::function<void()> f;

    void require_members() const { require(f, "f", NAME); }
};

class ComponentsTest : public ::testing::Test {
  protected:
    // search_path() returns a reference to the one shared list, so a copy is kept for TearDown.
    void SetUp() override { saved_ = search_path(); }
    void TearDown() override { search_path() = saved_; }

    // Puts a copy of `so` at <dir>/<name>.so.
    static void install(const fs::path& dir, std::string_view name, const char* so) {
        fs::create_directories(dir);
        fs::copy_file(so, dir / (std::string(name) + ".so"), fs::copy_options::overwrite_existing);
    }

    template <class T>
    static std::string what_of() {
        // Turns the outcome into text to compare. Other exception types are not caught and fail
        // the test.
        try {
            (void)load<T>();
        } catch (const ComponentUnavailable& e) {
            return e.what();
        }
        return "(loaded)";
    }

  private:
    std::vector<std::string> saved_;
};

TEST_F(ComponentsTest, ProvidedComponentIsFoundUntilWithdrawn) {
    provide(Answer{[] { return 42; }, [] { return 6 * 7; }});
    EXPECT_EQ(load<Answer>().answer(), 42);
    withdraw<Answer>();
    EXPECT_EQ(what_of<Answer>(), "no module named 'answer'");
    restore<Answer>();
    // restore() clears the withdrawn mark, but without a builtin() load() still goes on to the
    // search path.
    EXPECT_EQ(what_of<Answer>(), "no module named 'answer'") << "Answer has no own component";
}

TEST_F(ComponentsTest, TheModulesOwnComponentUnlessReplacedOrWithdrawn) {
    EXPECT_EQ(load<Own>().answer(), 42);
    provide(Own{[] { return 7; }});
    EXPECT_EQ(load<Own>().answer(), 7);
    withdraw<Own>();
    EXPECT_EQ(what_of<Own>(), "no module named 'own'");
    restore<Own>();
    EXPECT_EQ(load<Own>().answer(), 42);
}

TEST_F(ComponentsTest, MembersThatAreMissingOrOfAnotherTypeAreUnavailable) {
    // provide() accepts an empty member; the check runs at load.
    provide(Answer{[] { return 42; }, {}});
    EXPECT_EQ(what_of<Answer>(), "cannot import name 'question' from 'answer'");
    provide(Answer{{}, {}});
    EXPECT_EQ(what_of<Answer>(), "cannot import name 'answer' from 'answer'") << "in order";
    // The slot still holds an Answer with both members empty, yet the type is reported, since it
    // is checked before the members.
    EXPECT_EQ(what_of<OtherAnswer>(), "component 'answer' has an unexpected type");
    withdraw<Answer>();
}

TEST_F(ComponentsTest, PluginAlongTheSearchPathWhenNothingIsProvided) {
    TempDir dir;
    install(dir / "second", Greeter::NAME, TEST_PLUGIN);
    install(dir / "third", Greeter::NAME, TEST_PLUGIN_NO_PROVIDER);  // never reached
    // "first" is never created, so the lookup passes over it and takes the copy in "second".
    search_path() = {(dir / "first").string(), (dir / "second").string(), (dir / "third").string()};

    provide(Greeter{[] { return std::string("built in"); }, [](int, int) { return 0; }});
    EXPECT_EQ(load<Greeter>().greeting(), "built in") << "provided before a plug-in";
    withdraw<Greeter>();

    const Greeter& c = load<Greeter>();
    EXPECT_EQ(c.greeting(), "hello from greeter");
    EXPECT_EQ(c.add(2, 3), 5);
    // The same address shows that the second load returned the component held in the slot.
    EXPECT_EQ(&load<Greeter>(), &c);  // loaded once and kept
}

TEST_F(ComponentsTest, BrokenPluginsAreUnavailable) {
    TempDir dir;
    install(dir.path(), "plug_none", TEST_PLUGIN_NO_PROVIDER);
    dir.write("plug_text.so", "not a shared object\n");
    fs::create_directories(dir / "plug_dir.so");  // not a regular file: skipped
    search_path() = {dir.path().string()};
    EXPECT_NE(what_of<Missing<"plug_none">>().find("has no kit_component_provide"),
              std::string::npos);
    EXPECT_NE(what_of<Missing<"plug_text">>().find("cannot load component 'plug_text'"),
              std::string::npos);
    EXPECT_EQ(what_of<Missing<"plug_dir">>(), "no module named 'plug_dir'");

    // A directory name on the search path is anybody's text: it never reaches a message raw.
    TempDir hostile;
    const fs::path odd = hostile / "x\n\x1b[2Jloaded";
    fs::create_directories(odd);
    std::ofstream(odd / "plug_text.so") << "not a shared object\n";
    search_path() = {odd.string()};
    const std::string what = what_of<Missing<"plug_text">>();
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    EXPECT_EQ(what.find('\x1b'), std::string::npos) << what;
    EXPECT_NE(what.find("\"" + (hostile / "x\\n\\033[2Jloaded/plug_text.so").string() + "\""),
              std::string::npos)
        << what;
    search_path().clear();
    EXPECT_EQ(what_of<Missing<"nowhere">>(), "no module named 'nowhere'");
}

}  // namespace
}  // namespace kit::components

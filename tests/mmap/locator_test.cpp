// mmap_locator as the Makefiles run it: a copy of the program in a kit tree of its own
// (<kit>/sdk/generators/linux/mmap_locator, loader plug-in at <kit>/sdk/project_config.so),
// started in a project directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

enum class Loader { real, standin, none };

class LocatorTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(proj()); }

    fs::path kit_sdk() const { return tmp_ / "kit/sdk"; }
    fs::path locator() const { return kit_sdk() / "generators/linux/mmap_locator"; }
    fs::path proj() const { return tmp_ / "proj"; }

    // May be called repeatedly in one test, since existing copies are overwritten. Loader::none
    // merely leaves out the plug-in copy: one put there by an earlier call in the same test would
    // stay.
    void install(Loader loader) const {
        fs::create_directories(locator().parent_path());
        fs::copy_file(MMAP_LOCATOR, locator(), fs::copy_options::overwrite_existing);
        if (loader == Loader::none) return;
        fs::copy_file(loader == Loader::real ? PROJECT_CONFIG_PLUGIN : STANDIN_PLUGIN,
                      kit_sdk() / "project_config.so", fs::copy_options::overwrite_existing);
    }

    // Takes the options by value, so that the default working directory can be filled in without
    // touching the caller's copy. The kit is installed again on each call.
    RunResult run(Loader loader, RunOptions options = {}) const {
        install(loader);
        if (!options.cwd) options.cwd = proj();
        return testing_support::run_program(locator(), {}, options);
    }

    // The real loader must not find a project.yml above the temporary directory.
    void require_no_outer_project() const {
        for (fs::path d = tmp_.path().parent_path();; d = d.parent_path()) {
            if (fs::exists(d / "project.yml"))
                GTEST_SKIP() << "a project.yml lies above " << tmp_.path();
            // The root is its own parent, so the loop has to end here, after the root itself has
            // been looked at. For /tmp/x it checks /tmp and then /.
            if (d == d.root_path()) break;
        }
    }

    TempDir tmp_;
};

// The cases fall into three groups. Non-empty text gives an absolute, normalised path whether or
// not the file exists; a missing or empty-like value (null, '', 0, false, []) gives the fallback
// path if that file exists; any other non-text value gives silence even though the fallback file
// is there. The status is 0 throughout.
TEST_F(LocatorTest, ConfiguredOrFallbackPath) {
    struct Case {
        const char* name;
        const char* project_yml;
        bool fallback_file;
        std::string out;
    };
    const std::string p = proj().string();
    const Case cases[] = {
        {"relative, no such file", "memory_map: hw/system_memory_map.yml\n", false,
         p + "/hw/system_memory_map.yml\n"},
        {"absolute, normalised", "memory_map: /a/b/../c.yml\n", true, "/a/c.yml\n"},
        {"odd separators", "memory_map: ./hw//x/./m.yml\n", false, p + "/hw/x/m.yml\n"},
        {"from the target", "target_config: t.yml\n", false, p + "/board/m.yml\n"},
        {"missing, fallback", "name: demo\n", true, p + "/sw/linux/system_memory_map.yml\n"},
        {"null, fallback", "memory_map: ~\n", true, p + "/sw/linux/system_memory_map.yml\n"},
        {"empty text, fallback", "memory_map: ''\n", true, p + "/sw/linux/system_memory_map.yml\n"},
        {"zero, fallback", "memory_map: 0\n", true, p + "/sw/linux/system_memory_map.yml\n"},
        {"false, fallback", "memory_map: false\n", true, p + "/sw/linux/system_memory_map.yml\n"},
        {"empty list, fallback", "memory_map: []\n", true, p + "/sw/linux/system_memory_map.yml\n"},
        {"missing, no fallback", "name: demo\n", false, ""},
        {"empty file, no fallback", "", false, ""},
        {"non-zero number", "memory_map: 5\n", true, ""},
        {"true", "memory_map: true\n", true, ""},
        {"list", "memory_map: [a.yml]\n", true, ""},
        {"mapping", "memory_map: {path: a.yml}\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = proj();
        // Starts each case from nothing, as a fallback file left by an earlier case would change
        // the result of those that expect none.
        fs::remove_all(dir);
        testing_support::write_file(dir / "project.yml", c.project_yml);
        // Written for every case but used only where project.yml names it as target_config.
        // "missing, no fallback" shows that its board/m.yml is not picked up otherwise.
        testing_support::write_file(dir / "t.yml", "memory_map: board/m.yml\n");
        if (c.fallback_file)
            testing_support::write_file(dir / "sw/linux/system_memory_map.yml",
                                        "peripherals: []\n");
        const RunResult r = run(Loader::real);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// An install tree links bin/mmap_locator to the program in the package tree: started through
// the link, by its full path, the program still finds the loader beside its real place.
TEST_F(LocatorTest, StartedThroughASymbolicLinkFindsTheKitOfTheRealProgram) {
    tmp_.write("proj/project.yml", "memory_map: hw/m.yml\n");
    install(Loader::real);
    const fs::path link = tmp_ / "bin/mmap_locator";
    fs::create_directories(link.parent_path());
    // The link's target is relative to the link's own directory:
    // ../kit/sdk/generators/linux/mmap_locator. Two levels above bin lies outside the temporary
    // tree, so the plug-in is found only if the link is resolved first.
    fs::create_symlink(fs::relative(locator(), link.parent_path()), link);
    const RunResult r = testing_support::run_program(link, {}, testing_support::in_dir(proj()));
    EXPECT_EQ(r.status, 0);
    // This is the check that tells: a locator that missed its loader would also end with status 0
    // and an empty standard error.
    EXPECT_EQ(r.out, (proj() / "hw/m.yml").string() + "\n");
    EXPECT_EQ(r.err, "");
}

// project.yml sets no memory_map, so the output depends on the fallback entry alone.
TEST_F(LocatorTest, FallbackEntryMustExistFollowingLinks) {
    tmp_.write("proj/project.yml", "name: demo\n");
    fs::create_directories(proj() / "sw/linux");
    const fs::path entry = proj() / "sw/linux/system_memory_map.yml";

    fs::create_directory(entry);  // a directory counts as present
    EXPECT_EQ(run(Loader::real).out, entry.string() + "\n");
    // The name must be free again, because create_symlink fails on an existing entry.
    fs::remove(entry);

    fs::create_symlink("nowhere.yml", entry);  // a dangling link does not
    const RunResult r = run(Loader::real);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(LocatorTest, ConfigurationRelativeToTheWorkingDirectoryInASubdirectory) {
    tmp_.write("proj/project.yml", "memory_map: hw/m.yml\n");
    fs::create_directories(proj() / "sw/linux");
    // project.yml is found in a directory above, yet its relative path is joined to the working
    // directory: the result is proj/sw/linux/hw/m.yml, not proj/hw/m.yml.
    const RunResult r = run(Loader::real, testing_support::in_dir(proj() / "sw/linux"));
    EXPECT_EQ(r.out, (proj() / "sw/linux/hw/m.yml").string() + "\n");
}

TEST_F(LocatorTest, NoConfigurationIsSilentEvenWithTheFallbackFile) {
    require_no_outer_project();
    // The same file is printed when a project.yml without memory_map exists; with no configuration
    // at all it must not be.
    tmp_.write("proj/sw/linux/system_memory_map.yml", "peripherals: []\n");
    const RunResult r = run(Loader::real);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(LocatorTest, MissingLoaderIsSilent) {
    // A valid configuration is present, so the silence can come only from the absent plug-in.
    tmp_.write("proj/project.yml", "memory_map: m.yml\n");
    const RunResult r = run(Loader::none);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(LocatorTest, MalformedConfigurationIsNotSwallowed) {
    tmp_.write("proj/project.yml", "memory_map: [unclosed\n");
    // With the fallback file in place, an empty standard output shows that a parse error does not
    // lead to the fallback.
    tmp_.write("proj/sw/linux/system_memory_map.yml", "");
    const RunResult r = run(Loader::real);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    // The list is still open when the text ends, after the first line's newline, hence place 2:1.
    // rfind with position 0 matches only at the start of the string.
    EXPECT_EQ(r.err.rfind((tmp_.path() / "proj/project.yml").string() + ":2:1: error: ", 0), 0u)
        << r.err;
}

TEST_F(LocatorTest, UnreadableConfigurationIsSilent) {
    // Root can read a file whatever its mode, so the locator has to run under another user id, and
    // only root can switch to one.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the locator as another user";
    tmp_.write("proj/project.yml", "memory_map: m.yml\n");
    install(Loader::real);
    // The other user must be able to pass through the temporary directory to reach the program and
    // the project; only project.yml is closed to it below.
    fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    fs::permissions(proj() / "project.yml", fs::perms::owner_read | fs::perms::owner_write);
    // run() is not used here because the user and group ids have to be added to the options that
    // in_dir() returns.
    const RunResult r = testing_support::run_program(locator(), {}, [this] {
        auto o = testing_support::in_dir(proj());
        o.uid = 65534;
        o.gid = 65534;
        return o;
    }());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(LocatorTest, LoaderFailuresOfTheGuardedKindsAreSilentOthersAreNot) {
    // The fallback file exists, so empty output in the caught modes also shows that a failed load
    // does not fall back to it.
    tmp_.write("proj/sw/linux/system_memory_map.yml", "");
    struct Case {
        const char* mode;
        bool caught;
    };
    const Case cases[] = {
        {"null", true},           {"no_member", true},
        {"missing_key", true},    {"wrong_type", true},
        {"missing_member", true}, {"os_error", true},
        {"not_found", true},      {"component_unavailable", true},
        {"value_error", false},   {"other", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const RunResult r =
            run(Loader::standin, testing_support::in_dir(proj(), {{"STANDIN_LOADER", c.mode}}));
        EXPECT_EQ(r.out, "");
        if (c.caught) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err.find("stand-in"), std::string::npos) << r.err;
        }
    }
    const RunResult ok = run(
        Loader::standin, testing_support::in_dir(proj(), {{"STANDIN_LOADER", "text:/x/../m.yml"}}));
    EXPECT_EQ(ok.out, "/m.yml\n");
}

TEST_F(LocatorTest, FoundAlongPathByABareNameAsMakeRunsIt) {
    tmp_.write("proj/project.yml", "memory_map: hw/m.yml\n");
    install(Loader::real);
    const std::string path = locator().parent_path().string() + ":/usr/bin:/bin";
    // Started by a bare name, the program gets no directory in its first argument and must still
    // find its kit. The brackets make an empty result visible as [], and the shell drops the final
    // newline.
    const RunResult r =
        testing_support::run_program("/bin/sh", {"-c", "echo \"[$(mmap_locator)]\""},
                                     testing_support::in_dir(proj(), {{"PATH", path}}));
    EXPECT_EQ(r.out, "[" + (proj() / "hw/m.yml").string() + "]\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(LocatorTest, ExampleMakefileUsesTheLocatorOrItsOwnDefault) {
    if (!testing_support::have_command("make")) GTEST_SKIP() << "make is not installed";
    install(Loader::real);
    fs::copy(EXAMPLE_PROJECT, proj(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string path = locator().parent_path().string() + ":/usr/bin:/bin";
    const std::string map = (proj() / "sw/linux/system_memory_map.yml").string() + "\n";
    struct Case {
        const char* name;
        fs::path cwd;
    };
    for (const Case& c :
         {Case{"from the project root", proj()}, Case{"from sw/linux", proj() / "sw/linux"}}) {
        SCOPED_TRACE(c.name);
        // The Makefile's path is passed as $0 rather than written into the script, so the shell
        // does not interpret it; exec makes the status that of make.
        const RunResult r = testing_support::run_program(
            "/bin/sh",
            {"-c", "exec make -s -f \"$0\" memory-map", (proj() / "sw/linux/Makefile").string()},
            testing_support::in_dir(c.cwd, {{"PATH", path}}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, map);
    }
}

// A memory_map is text of project.yml, never make syntax: with ';', '$(...)', '#', '=', '%' and
// '*' in it, make shows the very path and hands it to the steps, runs nothing of it, and a file
// there is a real memory map. A line break (a path that no Makefile can take) is refused by the
// locator with one line on stderr, and make stops there instead of going on with its default.
TEST_F(LocatorTest, ExampleMakefileNeverReadsAConfiguredPathAsMakeSyntax) {
    if (!testing_support::have_command("make")) GTEST_SKIP() << "make is not installed";
    install(Loader::real);
    fs::copy(EXAMPLE_PROJECT, proj(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string path = locator().parent_path().string() + ":/usr/bin:/bin";
    const std::string example_map =
        testing_support::read_file(proj() / "sw/linux/system_memory_map.yml");
    // Where make would otherwise run a recipe of it: a prerequisite "sw/linux/a" that exists.
    tmp_.write("proj/sw/linux/a", "");
    const auto make = [&](const char* target) {
        return testing_support::run_program(
            "/bin/sh",
            {"-c", "exec make -s -f \"$0\" CVR=\"$1\" " + std::string(target),
             (proj() / "sw/linux/Makefile").string(), CVR},
            testing_support::in_dir(proj(), {{"PATH", path}, {"NO_COLOR", "1"}}));
    };
    struct Case {
        const char* name;
        std::string value;  // memory_map, as a single-quoted YAML scalar
        bool refused;       // by the locator: make stops
    };
    // If make or a shell ran the "touch ran" of the first, second or fourth value, a file named
    // ran would appear. The $$ covers text expanded twice: one pass turns $$(shell ...) into
    // $(shell ...), which a second would run. In the last value YAML folds the blank line into a
    // single line break.
    const Case cases[] = {
        {"a recipe after ';'", "sw/linux/a;touch ran;.yml", false},
        {"make functions", "sw/linux/$(shell touch ran)$$(shell touch ran).yml", false},
        {"a comment, a variable, a pattern, a wildcard", "sw/linux/m#x y=z %*.yml", false},
        {"a quote and a backquote", "sw/linux/it''s `touch ran`.yml", false},
        {"a line break", "sw/linux/m\n\n  touch ran.yml", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tmp_.write("proj/project.yml", "memory_map: '" + c.value + "'\n");
        std::string configured = c.value;
        // Undoes the YAML quoting: it''s becomes it's. Line folding is not undone, but the path is
        // not used in the refused case.
        for (size_t at; (at = configured.find("''")) != std::string::npos;)
            configured.replace(at, 2, "'");
        const fs::path map = proj() / configured;
        if (!c.refused) testing_support::write_file(map, example_map);
        // Removes the script of the example or of an earlier case, so that finding it after the
        // build proves that this build wrote it.
        fs::remove(proj() / "sw/linux/gen/update_address_map.tcl");

        const RunResult shown = make("memory-map");
        // In the expected place 1:14, column 14 is the first character after the opening quote:
        // "memory_map: " takes 12 columns and the quote is the 13th.
        if (c.refused) {
            EXPECT_NE(shown.status, 0);
            EXPECT_EQ(shown.out, "");
            // Refused at the key's place, as compilers write a diagnostic.
            EXPECT_EQ(shown.err.rfind((proj() / "project.yml").string() + ":1:14: error: ", 0), 0u)
                << shown.err;
            EXPECT_NE(shown.err.find("*** mmap_locator failed, see its message above.  Stop.\n"),
                      std::string::npos)
                << shown.err;
        } else {
            EXPECT_EQ(shown.status, 0) << shown.err;
            EXPECT_EQ(shown.out, map.string() + "\n");
            EXPECT_EQ(shown.err, "");
            // Showing the path is not enough: this target has to pass it on to a step that reads
            // the file.
            const RunResult built = make("address-map");
            EXPECT_EQ(built.status, 0) << built.err;
            EXPECT_TRUE(fs::exists(proj() / "sw/linux/gen/update_address_map.tcl"));
        }
        // Searches the whole temporary tree, as a command could have run in another directory. The
        // comparison is with the whole file name, so a map such as "a;touch ran;.yml" does not
        // match.
        for (const auto& entry : fs::recursive_directory_iterator(tmp_.path()))
            EXPECT_NE(entry.path().filename(), "ran") << entry.path();
    }
}

}  // namespace

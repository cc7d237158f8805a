// The files of a project are the files in it: project.yml, the target configuration, the memory
// map (configured or the default) and the directory of generated files are reached from the
// project root, links inside the project followed and links out of it refused, naming the key
// that named the file (or the default's path), with no text of the refused file shown. A
// project.yml that is no regular file fails at once instead of being passed over for a
// project.yml further up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/mmap/kit_project.hpp"

namespace {

using kit_project::CVR_FIRST;
using kit_project::expect_refused;
using kit_project::KitProject;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

// What a private file outside the project holds; it must never reach a message.
const std::string SECRET = "secret_of_another_user: 42\n";

class ProjectFiles : public KitProject {
  protected:
    // A directory outside the project, as another user's (or root's private) directory would be.
    [[nodiscard]] fs::path outside() const { return tmp_ / "other"; }
    void SetUp() override {
        KitProject::SetUp();
        make_outside();
    }
    void make_outside() const {
        fs::create_directories(outside());
        fs::permissions(outside(), fs::perms::owner_all);
    }
    // The example project and the directory outside it as they were at the start.
    void start_again() const {
        fs::remove_all(proj());
        fs::remove_all(outside());
        fs::copy(EXAMPLE_PROJECT, proj(), fs::copy_options::recursive);
        make_outside();
    }
    // "... <path> leads out of the project root <proj> through a symbolic link (<what> must lie
    // in the project)"
    [[nodiscard]] std::string leads_out(const std::string& named, const std::string& what) const {
        return named + " leads out of the project root " + proj().string() +
               " through a symbolic link (" + what + " must lie in the project)";
    }
};

void expect_no_secret(const kit_project::ProgramRun& run) {
    SCOPED_TRACE(run.program);
    EXPECT_EQ(run.result.out.find("secret"), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.err.find("secret"), std::string::npos) << run.result.err;
}

// `cvr linux mmap` refuses a link out of the project wherever it meets one, reads and writes
// nothing there, and says which key or default led there.
TEST_F(ProjectFiles, CvrRefusesLinksOutOfTheProject) {
    struct Case {
        const char* name;
        std::function<void()> lay_out;
        std::string err;  // after "cvr: value failure: "
        bool first;       // the first message was printed (the refusal came after it)
        // For a refusal at the place of a key: the source line and the caret under the value,
        // below the one line "<place>: error: <message>".
        std::string source = "";
    };
    const std::string map = (proj() / "sw/linux/system_memory_map.yml").string();
    const std::string gen = (proj() / "sw/linux/gen").string();
    const Case cases[] = {
        {"the directory of generated files, a link to another user's directory",
         [&] {
             write_file(outside() / "update_address_map.tcl", "theirs\n");
             fs::create_symlink(outside(), proj() / "sw/linux/gen");
         },
         leads_out("the directory of generated files " + gen, "the directory of generated files"),
         true},
        {"the same by a relative link",
         [&] {
             write_file(outside() / "update_address_map.tcl", "theirs\n");
             fs::create_symlink("../../../other", proj() / "sw/linux/gen");
         },
         leads_out("the directory of generated files " + gen, "the directory of generated files"),
         true},
        {"memory_map through a link to a private directory",
         [&] {
             write_file(outside() / "map.yml", SECRET);
             fs::create_symlink(outside(), proj() / "sw/l");
             write_file(project_file(), "memory_map: sw/l/map.yml\n");
         },
         proj().string() + "/project.yml:1:13: " +
             leads_out("'memory_map' names " + (proj() / "sw/l/map.yml").string() + ", which",
                       "the memory map"),
         false, "memory_map: sw/l/map.yml\n            ^\n"},
        {"the default memory map, a link to a private file",
         [&] {
             write_file(outside() / "map.yml", SECRET);
             fs::remove(map);
             fs::create_symlink(outside() / "map.yml", map);
         },
         leads_out("the memory map " + map, "the memory map"), false},
        {"sw/linux, a link out",
         [&] {
             fs::rename(proj() / "sw/linux", outside() / "linux");
             fs::create_symlink(outside() / "linux", proj() / "sw/linux");
         },
         leads_out("the memory map " + map, "the memory map"), false},
        {"an absolute link, even one that leads into the project",
         [&] {
             fs::rename(map, proj() / "sw/map.yml");
             fs::create_symlink(proj() / "sw/map.yml", map);
         },
         leads_out("the memory map " + map, "the memory map"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_again();
        c.lay_out();
        // cvr alone: the example's hooks, which prebuild_shim would run, make sw/linux/gen.
        auto options = testing_support::in_dir(proj(), {{"NO_COLOR", std::nullopt}});
        const kit_project::ProgramRun cvr{
            "cvr", testing_support::run_program(CVR, {"linux", "mmap"}, options)};
        expect_refused(cvr, "value failure: " + c.err, c.first ? CVR_FIRST : "");
        if (c.source.empty()) {
            EXPECT_EQ(cvr.result.err, "cvr: value failure: " + c.err + "\n");
        } else {
            const std::string place = proj().string() + "/project.yml:1:13: ";
            ASSERT_EQ(c.err.rfind(place, 0), 0u);
            EXPECT_EQ(cvr.result.err,
                      place + "error: " + c.err.substr(place.size()) + "\n" + c.source);
        }
        expect_no_secret(cvr);
        if (fs::exists(outside() / "update_address_map.tcl")) {
            EXPECT_EQ(read_file(outside() / "update_address_map.tcl"), "theirs\n");
        }
        EXPECT_FALSE(fs::exists(outside() / "linux/gen"));
    }
}

// Links that stay in the project are followed, and the script replaces a link in its place
// (the file it led to is left alone).
TEST_F(ProjectFiles, LinksInsideTheProjectAreFollowed) {
    fs::create_directory_symlink("linux", proj() / "sw/alias");
    fs::create_directories(proj() / "build/gen");
    fs::create_directory_symlink("../../build/gen", proj() / "sw/linux/gen");
    write_file(outside() / "update_address_map.tcl", "theirs\n");
    fs::create_symlink(outside() / "update_address_map.tcl",
                       proj() / "build/gen/update_address_map.tcl");
    fs::create_directory_symlink("targets", proj() / "boards");
    write_file(project_file(),
               "target_config: boards/kr260.yml\nmemory_map: sw/alias/system_memory_map.yml\n");
    for (const auto& run : run_all()) {
        SCOPED_TRACE(run.program);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(run.result.err, "");
    }
    EXPECT_EQ(run_all()[0].result.out, (proj() / "sw/alias/system_memory_map.yml").string() + "\n");
    struct stat st {};
    ASSERT_EQ(::lstat((proj() / "build/gen/update_address_map.tcl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(read_file(proj() / "build/gen/update_address_map.tcl").find("assign_bd_address"),
              std::string::npos);
    EXPECT_EQ(read_file(outside() / "update_address_map.tcl"), "theirs\n");
}

// A target configuration out of the project is refused by all three programs, at the key; none
// of its hooks run and none of its text is shown.
TEST_F(ProjectFiles, ATargetConfigurationOutOfTheProjectIsRefusedAtItsKey) {
    write_file(outside() / "kr260.yml", SECRET + "hooks:\n  pre_build: [touch ran]\n");
    const std::string target = (proj() / "targets/kr260.yml").string();
    struct Case {
        const char* name;
        std::function<void()> lay_out;
        std::string err;  // after "<program>: value failure: "
    };
    const Case cases[] = {
        {"targets, a link out",
         [&] {
             fs::remove_all(proj() / "targets");
             fs::create_directory_symlink(outside(), proj() / "targets");
         },
         proj().string() + "/project.yml:4:16: " +
             leads_out("'target_config' names " + target + ", which", "the target configuration")},
        {"a path out", [&] { write_file(project_file(), "target_config: ../other/kr260.yml\n"); },
         proj().string() + "/project.yml:1:16: 'target_config' names " +
             (outside() / "kr260.yml").string() + ", which lies outside the project root " +
             proj().string() + " (the target configuration must lie in the project)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.lay_out();
        for (const auto& run : run_all()) {
            expect_refused(run, "value failure: " + c.err);
            expect_no_secret(run);
        }
        EXPECT_FALSE(fs::exists(hook_ran()));
        EXPECT_FALSE(fs::exists(script()));
    }
}

// The nearest project.yml is the project's whatever it is: one that is no regular file fails at
// once, naming it, and the project.yml above it (whose hook would leave "ran" behind) is never
// read. mmap_locator keeps its rule: silent on an operating-system failure.
TEST_F(ProjectFiles, AProjectFileThatIsNoRegularFileFailsAtOnce) {
    write_file(tmp_ / "project.yml", "hooks:\n  pre_build: [touch ran]\n");
    const std::string file = project_file().string();
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string err;  // after "<program>: "
        bool silent_locator;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "operating-system failure: " + file + " is not a regular file: Invalid argument", true},
        {"a directory", [&] { fs::create_directory(file); },
         "operating-system failure: " + file + " is not a regular file: Is a directory", true},
        {"a dangling link", [&] { fs::create_symlink("nowhere.yml", file); },
         "file-not-found failure: " + file +
             " is a symbolic link that leads nowhere: No such file or directory",
         true},
        {"a link to /dev/null", [&] { fs::create_symlink("/dev/null", file); },
         "value failure: " +
             leads_out("the project configuration " + file, "the project configuration"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file);
        c.make();
        for (const auto& run : run_all()) {
            if (run.program == "mmap_locator" && c.silent_locator) {
                EXPECT_EQ(run.result.status, 0);
                EXPECT_EQ(run.result.out, "");
                EXPECT_EQ(run.result.err, "");
            } else {
                expect_refused(run, c.err);
                EXPECT_EQ(run.result.err, run.program + ": " + c.err + "\n");
            }
        }
        EXPECT_FALSE(fs::exists(hook_ran()));
        EXPECT_FALSE(fs::exists(tmp_ / "ran"));
        EXPECT_FALSE(fs::exists(script()));
    }
}

}  // namespace

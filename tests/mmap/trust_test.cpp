// A project.yml or target configuration that any user could have planted is not used: one
// owned by neither the user who runs the program nor root, in a directory that every user may
// write (as /tmp). A checkout of another user in an ordinary directory keeps working.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/mmap/kit_project.hpp"

namespace {

using kit_project::expect_refused;
using kit_project::KitProject;
using kit_project::RECORDING_HOOK;
using testing_support::write_file;
namespace fs = std::filesystem;

constexpr unsigned OTHER = 65534;  // the file's owner in the planted cases
constexpr unsigned THIRD = 65533;  // a user who is neither the owner nor root

void chown_tree(const fs::path& root, unsigned uid) {
    ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0) << root;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
}

class Trust : public KitProject {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
        KitProject::SetUp();
        // Other users may reach the programs and the project (the temporary root is 0700).
        fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        fs::create_directories(open_dir());
        fs::permissions(open_dir(), fs::perms::all | fs::perms::sticky_bit);
    }
    // A directory that every user may write, sticky, as /tmp.
    [[nodiscard]] fs::path open_dir() const { return tmp_ / "open"; }
    // A copy of the example project without its project.yml below the open directory, owned by
    // `uid`: the search for project.yml goes on up to the open directory.
    [[nodiscard]] fs::path work_dir(unsigned uid) const {
        fs::path work = open_dir() / "work";
        fs::copy(proj(), work, fs::copy_options::recursive);
        fs::remove(work / "project.yml");
        chown_tree(work, uid);
        return work;
    }
    // `text` at `file`, owned by `uid`.
    static void plant(const fs::path& file, const std::string& text, unsigned uid) {
        write_file(file, text);
        ASSERT_EQ(::lchown(file.c_str(), uid, uid), 0);
    }
};

void expect_untrusted(const std::vector<kit_project::ProgramRun>& runs, const fs::path& file,
                      const fs::path& dir, const std::string& what = "it belongs to ") {
    for (const auto& run : runs) {
        expect_refused(run, "untrusted-file failure: " + file.string() + " is not used: " + what);
        EXPECT_NE(run.result.err.find("(uid 65534), neither you nor root, and every user may "
                                      "write to " +
                                      dir.string() + "\n"),
                  std::string::npos)
            << run.result.err;
    }
}

void expect_used(const std::vector<kit_project::ProgramRun>& runs, const fs::path& work) {
    for (const auto& run : runs) {
        SCOPED_TRACE(run.program);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(run.result.err, "");
    }
    EXPECT_EQ(runs[0].result.out, (work / "sw/linux/system_memory_map.yml").string() + "\n");
    EXPECT_TRUE(fs::exists(work / "sw/linux/gen/update_address_map.tcl"));
}

TEST_F(Trust, APlantedProjectFileIsRefusedOwnAndRootsFilesAreUsed) {
    struct Case {
        const char* name;
        unsigned owner;  // of open/project.yml
        unsigned user;   // who runs the programs in open/work
        bool refused;
    };
    const Case cases[] = {
        {"another user's file, run by root", OTHER, 0, true},
        {"another user's file, run by a third user", OTHER, THIRD, true},
        {"root's own file", 0, 0, false},
        {"the owner runs it", OTHER, OTHER, false},
        {"root's file, run by another user", 0, THIRD, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(open_dir() / "work");
        fs::remove(open_dir() / "ran");
        const fs::path work = work_dir(c.user);
        plant(open_dir() / "project.yml", RECORDING_HOOK, c.owner);
        auto options = testing_support::in_dir(work);
        if (c.user != 0) options.uid = options.gid = c.user;
        const auto runs = run_all(options);
        if (c.refused) {
            expect_untrusted(runs, open_dir() / "project.yml", open_dir());
            EXPECT_FALSE(fs::exists(work / "sw/linux/gen/update_address_map.tcl"));
        } else {
            expect_used(runs, work);
        }
        EXPECT_EQ(fs::exists(open_dir() / "ran"), !c.refused);
    }
}

// The target configuration is refused by the same rule, and so is a symbolic link that another
// user planted there, even to a file of root's.
TEST_F(Trust, APlantedTargetConfigurationOrLinkIsRefused) {
    write_file(project_file(), "target_config: ../open/target.yml\n");
    plant(open_dir() / "target.yml", RECORDING_HOOK, OTHER);
    expect_untrusted(run_all(), open_dir() / "target.yml", open_dir());

    fs::remove(open_dir() / "target.yml");
    const fs::path roots = tmp_.write("roots.yml", RECORDING_HOOK);
    fs::create_symlink(roots, open_dir() / "target.yml");
    ASSERT_EQ(::lchown((open_dir() / "target.yml").c_str(), OTHER, OTHER), 0);
    expect_untrusted(run_all(), open_dir() / "target.yml", open_dir(),
                     "it is a symbolic link that belongs to ");
    EXPECT_FALSE(fs::exists(hook_ran()));
    EXPECT_FALSE(fs::exists(script()));
}

// A CI container or a colleague's checkout read as root: owned by another user, in directories
// that only their owner may write.
TEST_F(Trust, AnotherUsersCheckoutInAnOrdinaryDirectoryIsUsed) {
    write_file(project_file(), "target_config: targets/kr260.yml\n" + RECORDING_HOOK);
    chown_tree(proj(), OTHER);
    expect_used(run_all(), proj());
    EXPECT_TRUE(fs::exists(hook_ran()));
}

}  // namespace

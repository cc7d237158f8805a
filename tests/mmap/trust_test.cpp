// A project.yml or target configuration that any user could have planted is not used: one
// owned by neither the user who runs the program nor root, in a directory that every user may
// write (as /tmp). A checkout of another user in an ordinary directory keeps working.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/mmap/kit_project.hpp"
#include "tests/support/syscall.hpp"

namespace {

using kit_project::expect_refused;
using kit_project::KitProject;
using kit_project::RECORDING_HOOK;
using testing_support::write_file;
namespace fs = std::filesystem;

// Used as a bare number, for user and group alike. expect_untrusted spells the same id out in its
// expected text "(uid 65534)", so the two must change together.
constexpr unsigned OTHER = 65534;  // the file's owner in the planted cases
// Must differ from both OTHER and 0, or the cases run by a third user would turn into cases run by
// the owner or by root.
constexpr unsigned THIRD = 65533;  // a user who is neither the owner nor root

// Sets user and group to the same id. The root is changed on its own because the iterator yields
// what lies below it, not the root itself. lchown changes a symbolic link rather than the file it
// leads to. A failed ASSERT leaves this helper, but the caller goes on.
void chown_tree(const fs::path& root, unsigned uid) {
    ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0) << root;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
}

class Trust : public KitProject {
  protected:
    void SetUp() override {
        // Comes before the base SetUp, so that a run without root skips before a project is laid
        // out.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
        KitProject::SetUp();
        // Other users may reach the programs and the project (the temporary root is 0700).
        fs::permissions(tmp_.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        fs::create_directories(open_dir());
        // Set explicitly because the mode create_directories gives is cut down by the umask. The
        // result is 01777: everyone may add entries, but a user without privileges can't rename or
        // delete those of others.
        fs::permissions(open_dir(), fs::perms::all | fs::perms::sticky_bit);
    }
    // A directory that every user may write, sticky, as /tmp.
    [[nodiscard]] fs::path open_dir() const { return tmp_ / "open"; }
    // A copy of the example project without its project.yml below the open directory, owned by
    // `uid`: the search for project.yml goes on up to the open directory.
    [[nodiscard]] fs::path work_dir(unsigned uid) const {
        // The name is fixed, so a caller that loops must remove the previous copy first, as the
        // copy fails on files that already exist.
        fs::path work = open_dir() / "work";
        fs::copy(proj(), work, fs::copy_options::recursive);
        fs::remove(work / "project.yml");
        // Comes after the copy and the removal, so that whatever is left in the tree changes
        // hands, directories included. The user who runs the programs can then write the generated
        // script there.
        chown_tree(work, uid);
        return work;
    }
    // `text` at `file`, owned by `uid`.
    static void plant(const fs::path& file, const std::string& text, unsigned uid) {
        write_file(file, text);
        ASSERT_EQ(::lchown(file.c_str(), uid, uid), 0);
    }
};

// `what` is the wording just before the owner; the caller passes another one for a symbolic link.
void expect_untrusted(const std::vector<kit_project::ProgramRun>& runs, const fs::path& file,
                      const fs::path& dir, const std::string& what = "it belongs to ") {
    for (const auto& run : runs) {
        expect_refused(run, "untrusted-file failure: " + file.string() + " is not used: " + what);
        // The message is checked in two pieces because the owner's name stands between them and
        // depends on the machine's accounts. The final newline makes sure that the directory named
        // is `dir` itself and not a path below it.
        EXPECT_NE(run.result.err.find("(uid 65534), neither you nor root, and every user may "
                                      "write to " +
                                      dir.string() + "\n"),
                  std::string::npos)
            << run.result.err;
    }
}

// Expects a quiet success from the whole list. The list must not be empty, and its first run must
// be the one that prints the memory map's path, since runs[0] is compared with it.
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
    // The owner decides: a file is used when it belongs to root or to the user who runs the
    // programs. With owner 65534 and user 65533 neither holds, so it is refused; with owner 0 and
    // user 65533 it is used.
    const Case cases[] = {
        {"another user's file, run by root", OTHER, 0, true},
        {"another user's file, run by a third user", OTHER, THIRD, true},
        {"root's own file", 0, 0, false},
        {"the owner runs it", OTHER, OTHER, false},
        {"root's file, run by another user", 0, THIRD, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one open directory. Without these two removals the copy would collide
        // with the last one, and a "ran" marker left by an earlier case would be taken for this
        // one's.
        fs::remove_all(open_dir() / "work");
        fs::remove(open_dir() / "ran");
        // The work tree belongs to the user who runs the programs, so the owner of project.yml is
        // what decides the outcome.
        const fs::path work = work_dir(c.user);
        plant(open_dir() / "project.yml", RECORDING_HOOK, c.owner);
        auto options = testing_support::in_dir(work);
        // For user 0 the options stay as they are, and the programs run as the root user that
        // SetUp requires.
        if (c.user != 0) options.uid = options.gid = c.user;
        const auto runs = run_all(options);
        if (c.refused) {
            expect_untrusted(runs, open_dir() / "project.yml", open_dir());
            EXPECT_FALSE(fs::exists(work / "sw/linux/gen/update_address_map.tcl"));
        } else {
            expect_used(runs, work);
        }
        // The marker is looked for beside project.yml, not in the work directory where the
        // programs were started.
        EXPECT_EQ(fs::exists(open_dir() / "ran"), !c.refused);
    }
}

// The target configuration is refused by the same rule, and so is a symbolic link that another
// user planted there, even to a file of root's (both in the project, whose files lie in it).
TEST_F(Trust, APlantedTargetConfigurationOrLinkIsRefused) {
    const fs::path open = proj() / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all | fs::perms::sticky_bit);
    write_file(project_file(), "target_config: open/target.yml\n");
    plant(open / "target.yml", RECORDING_HOOK, OTHER);
    expect_untrusted(run_all(), open / "target.yml", open);

    fs::remove(open / "target.yml");
    write_file(proj() / "roots.yml", RECORDING_HOOK);
    fs::create_symlink("../roots.yml", open / "target.yml");
    ASSERT_EQ(::lchown((open / "target.yml").c_str(), OTHER, OTHER), 0);
    expect_untrusted(run_all(), open / "target.yml", open,
                     "it is a symbolic link that belongs to ");
    EXPECT_FALSE(fs::exists(hook_ran()));
    EXPECT_FALSE(fs::exists(script()));
}

// A CI container or a colleague's checkout read as root: owned by another user, in directories
// that only their owner may write.
TEST_F(Trust, AnotherUsersCheckoutInAnOrdinaryDirectoryIsUsed) {
    write_file(project_file(), "target_config: targets/kr260.yml\n" + RECORDING_HOOK);
    // Comes after the write above, so that the rewritten project.yml belongs to OTHER as well. The
    // programs then run as root.
    chown_tree(proj(), OTHER);
    expect_used(run_all(), proj());
    EXPECT_TRUE(fs::exists(hook_ran()));
}

namespace trust_table {

using testing_support::run_program;
using testing_support::RunOptions;

// Users and a team group, made with useradd and groupadd for the test and removed again at its
// end: the user who runs the programs and another, both in the team, each with the private group
// that useradd gives it; and three users whose own group holds somebody else after all.
struct Accounts {
    struct User {
        std::string name;
        // Zero stands for "not found", which works because the test's accounts are never root.
        unsigned uid = 0, gid = 0;
    };
    User v, m;       // the user who runs the programs, and another
    User shared;     // its group is also the primary group of another account (useradd -g)
    User duplicate;  // another group has the id of its group
    User listing;    // its group lists m as a member
    std::string team_name;
    unsigned team = 0;
    bool made = false;

    Accounts() : stem_("kt" + std::to_string(::getpid())) {
        team_name = stem_ + "team";
        const std::string add = "/usr/sbin/useradd -M -s /usr/sbin/nologin ";
        made = tool("/usr/sbin/groupadd " + team_name) &&
               tool(add + "-U -G " + team_name + " " + stem_ + "v") &&
               tool(add + "-U -G " + team_name + " " + stem_ + "m") &&
               tool(add + "-U " + stem_ + "s") && tool(add + "-g " + stem_ + "s " + stem_ + "p") &&
               tool(add + "-U " + stem_ + "d") && tool(add + "-U " + stem_ + "l") &&
               tool("/usr/sbin/usermod -a -G " + stem_ + "l " + stem_ + "m");
        if (!made) return;
        v = user(stem_ + "v");
        m = user(stem_ + "m");
        shared = user(stem_ + "s");
        duplicate = user(stem_ + "d");
        listing = user(stem_ + "l");
        made =
            tool("/usr/sbin/groupadd -o -g " + std::to_string(duplicate.gid) + " " + stem_ + "dup");
        const group* g = ::getgrnam(team_name.c_str());
        team = g != nullptr ? g->gr_gid : 0;
        made = made && v.uid != 0 && m.uid != 0 && shared.uid != 0 && duplicate.uid != 0 &&
               listing.uid != 0 && team != 0;
    }
    // Accounts before the groups that are their primary groups, and only what exists, so that a
    // set-up cut short leaves nothing behind either.
    ~Accounts() {
        for (const char* u : {"p", "m", "v", "s", "d", "l"}) {
            if (::getpwnam((stem_ + u).c_str()) != nullptr)
                (void)tool("/usr/sbin/userdel " + stem_ + u);
        }
        for (const char* g : {"dup", "team", "v", "m", "s", "d", "l"}) {
            if (::getgrnam((stem_ + g).c_str()) != nullptr)
                (void)tool("/usr/sbin/groupdel " + stem_ + g);
        }
    }
    Accounts(const Accounts&) = delete;
    Accounts& operator=(const Accounts&) = delete;

    // Runs an account tool quietly, again for a while when another one holds the databases' lock
    // (the tools' status 1 or 10, "cannot update" or "cannot lock" a database).
    static bool tool(const std::string& command) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int status = std::system((command + " >/dev/null 2>&1").c_str());
            if (status == 0) return true;
            if (!WIFEXITED(status) || (WEXITSTATUS(status) != 1 && WEXITSTATUS(status) != 10))
                return false;
            ::usleep(250'000);
        }
        return false;
    }
    static User user(const std::string& name) {
        const passwd* p = ::getpwnam(name.c_str());
        return p != nullptr ? User{name, p->pw_uid, p->pw_gid} : User{name};
    }
    // How `u` runs a program: its ids and groups.
    [[nodiscard]] RunOptions as(const User& u) const {
        RunOptions o;
        o.uid = u.uid;
        o.gid = u.gid;
        o.groups = std::vector<unsigned>{u.gid, team};
        return o;
    }

  private:
    std::string stem_;
};

void own(const fs::path& p, unsigned uid, unsigned gid, mode_t mode) {
    testing_support::sys(::lchown(p.c_str(), uid, gid), "lchown " + p.string());
    // chmod follows links, so it is left out for them. The case with the user's own link passes
    // mode 0, which would otherwise take away all permissions on the planted file behind it.
    if (!fs::is_symlink(p)) testing_support::sys(::chmod(p.c_str(), mode), "chmod " + p.string());
}

// Gives `dir` an access ACL that lets user `uid` write it (what setfacl -m u:<uid>:rwx writes).
// False when the file system keeps no ACLs.
bool let_user_write(const fs::path& dir, unsigned uid) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t VERSION = 2, NO_ID = 0xffffffff;
    // The second entry carries `uid` and grants it 7, that is read, write and search. With 8 bytes
    // an entry and the 4-byte version in front, the value is 44 bytes long.
    const Entry entries[] = {
        {0x01, 7, NO_ID}, {0x02, 7, uid}, {0x04, 5, NO_ID}, {0x10, 7, NO_ID}, {0x20, 5, NO_ID}};
    std::string value(reinterpret_cast<const char*>(&VERSION), sizeof VERSION);
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return ::setxattr(dir.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

// Prints instead of writing a file, so it also works where the user who runs it may not write, as
// in a colleague's checkout.
const std::string HOOK = "hooks:\n  pre_build: [echo ran]\n";
const std::string HINT = " (a team's directory is trusted when CVR_TRUSTED_DIRS names it)";

}  // namespace trust_table

// Each case lays out a project as users do and as a hostile user can, runs prebuild_shim in it
// and sees the hook run or the exact refusal.
TEST_F(Trust, TheFileReadAndEveryDirectoryAndLinkOnTheWayAreJudged) {
    using namespace trust_table;
    const Accounts accounts;
    if (!accounts.made) GTEST_SKIP() << "useradd and groupadd could not make the test's accounts";
    const Accounts::User& v = accounts.v;
    const Accounts::User& m = accounts.m;
    const std::string team =
        "the group " + accounts.team_name + " (gid " + std::to_string(accounts.team) + ")";
    const auto who = [](const Accounts::User& u) {
        return u.name + " (uid " + std::to_string(u.uid) + ")";
    };
    const auto mkdir = [](const fs::path& d, unsigned uid, unsigned gid, mode_t mode) {
        fs::create_directories(d);
        own(d, uid, gid, mode);
        return d;
    };
    const auto file = [](const fs::path& f, unsigned uid, unsigned gid, mode_t mode) {
        write_file(f, HOOK);
        own(f, uid, gid, mode);
    };
    // A checkout of `u` made under umask 002: its group may write every level.
    const auto umask_002 = [&](const fs::path& d, const Accounts::User& u) {
        mkdir(d, u.uid, u.gid, 0775);
        file(d / "project.yml", u.uid, u.gid, 0664);
    };
    const auto group_of = [](const Accounts::User& u) {
        return "the group " + u.name + " (gid " + std::to_string(u.gid) + ")";
    };
    const auto not_his = [&](const fs::path& root, const Accounts::User& owner) {
        return ", neither you nor root, and the project root " + root.string() + " belongs to " +
               who(owner) +
               " (another user's file is used in his own checkout, or where CVR_TRUSTED_DIRS "
               "names its directory)";
    };

    struct Layout {
        fs::path cwd;
        bool as_root = false;
        std::map<std::string, std::optional<std::string>> env = {};
        const Accounts::User* runner = nullptr;  // who runs it when not root (v by default)
        fs::path refused = {};  // the file refused, when it is not <cwd>/project.yml
    };
    struct Case {
        const char* name;
        std::function<Layout(const fs::path&)> lay_out;
        // The refusal after "<project.yml> is not used: ", or "" when the hook runs.
        std::function<std::string(const fs::path&)> refusal;
        bool needs_acl = false;
    };
    const Case cases[] = {
        {"another user swapped the checkout in a directory every user may write (no sticky bit)",
         [&](const fs::path& b) {
             mkdir(b / "ww", v.uid, v.gid, 0777);
             mkdir(b / "ww/proj", m.uid, m.gid, 0755);
             file(b / "ww/proj/project.yml", m.uid, m.gid, 0644);
             return Layout{b / "ww/proj"};
         },
         [](const fs::path& b) {
             return "every user may write to " + (b / "ww").string() + ", on the way to it";
         }},
        {"the user's own link to a file another user planted in a sticky directory",
         [&](const fs::path& b) {
             mkdir(b / "mine", v.uid, v.gid, 0755);
             mkdir(b / "mine/open", 0, 0, 01777);
             file(b / "mine/open/x.yml", m.uid, m.gid, 0644);
             fs::create_symlink("open/x.yml", b / "mine/project.yml");
             own(b / "mine/project.yml", v.uid, v.gid, 0);
             return Layout{b / "mine"};
         },
         [&](const fs::path& b) {
             return "it leads to " + (b / "mine/open/x.yml").string() + ", which belongs to " +
                    who(m) + ", neither you nor root, and every user may write to " +
                    (b / "mine/open").string();
         }},
        {"another user's file in a group-writable setgid team directory",
         [&](const fs::path& b) {
             mkdir(b / "team", 0, accounts.team, 02775);
             file(b / "team/project.yml", m.uid, accounts.team, 0664);
             return Layout{b / "team"};
         },
         [&](const fs::path& b) {
             return team + " may write to " + (b / "team").string() + ", on the way to it" + HINT;
         }},
        {"the same team directory, named in CVR_TRUSTED_DIRS",
         [&](const fs::path& b) {
             mkdir(b / "team", 0, accounts.team, 02775);
             mkdir(b / "team/proj", m.uid, accounts.team, 02775);
             file(b / "team/proj/project.yml", v.uid, accounts.team, 0664);
             return Layout{b / "team/proj",
                           false,
                           {{"CVR_TRUSTED_DIRS", "/nonexistent:" + (b / "team").string()}}};
         },
         nullptr},
        {"CVR_TRUSTED_DIRS naming it relatively, or another directory, trusts nothing",
         [&](const fs::path& b) {
             mkdir(b / "team", 0, accounts.team, 02775);
             file(b / "team/project.yml", m.uid, accounts.team, 0664);
             mkdir(b / "other", 0, accounts.team, 02775);
             return Layout{
                 b / "team", false, {{"CVR_TRUSTED_DIRS", ".::team:" + (b / "other").string()}}};
         },
         [&](const fs::path& b) {
             return team + " may write to " + (b / "team").string() + ", on the way to it" + HINT;
         }},
        {"another user's file in a directory that an ACL lets them write",
         [&](const fs::path& b) {
             mkdir(b / "acl", v.uid, v.gid, 0755);
             if (!let_user_write(b / "acl", m.uid)) return Layout{};
             file(b / "acl/project.yml", m.uid, m.gid, 0644);
             return Layout{b / "acl"};
         },
         [&](const fs::path& b) {
             return "user " + who(m) + " may write to " + (b / "acl").string() +
                    " through its ACL, on the way to it" + HINT;
         },
         true},
        {"another user replaced the user's file in a group-writable directory",
         [&](const fs::path& b) {
             mkdir(b / "grp", v.uid, accounts.team, 0775);
             file(b / "grp/project.yml", m.uid, m.gid, 0644);
             return Layout{b / "grp"};
         },
         [&](const fs::path& b) {
             return team + " may write to " + (b / "grp").string() + ", on the way to it" + HINT;
         }},
        {"a directory on the way belongs to another user",
         [&](const fs::path& b) {
             mkdir(b / "theirs", m.uid, m.gid, 0755);
             mkdir(b / "theirs/proj", v.uid, v.gid, 0755);
             file(b / "theirs/proj/project.yml", v.uid, v.gid, 0644);
             return Layout{b / "theirs/proj"};
         },
         [&](const fs::path& b) {
             return (b / "theirs").string() + " belongs to " + who(m) +
                    ", neither you, root nor the file's owner";
         }},
        {"the user's checkout made under umask 002 (the user's private group may write)",
         [&](const fs::path& b) {
             mkdir(b / "upg", v.uid, v.gid, 0775);
             file(b / "upg/project.yml", v.uid, v.gid, 0664);
             return Layout{b / "upg"};
         },
         nullptr},
        {"the user's checkout in a sticky directory every user may write, run by root",
         [&](const fs::path& b) {
             mkdir(b / "sticky", 0, 0, 01777);
             mkdir(b / "sticky/proj", v.uid, v.gid, 0755);
             file(b / "sticky/proj/project.yml", v.uid, v.gid, 0644);
             return Layout{b / "sticky/proj", true};
         },
         nullptr},
        {"a colleague's checkout in his home, run by the user",
         [&](const fs::path& b) {
             mkdir(b / "home" / m.name / "proj", m.uid, m.gid, 0755);
             own(b / "home" / m.name, m.uid, m.gid, 0755);
             file(b / "home" / m.name / "proj/project.yml", m.uid, m.gid, 0644);
             return Layout{b / "home" / m.name / "proj"};
         },
         nullptr},
        {"umask 002, but the user's group is another account's primary group (useradd -g)",
         [&](const fs::path& b) {
             umask_002(b / "upg", accounts.shared);
             return Layout{b / "upg", false, {}, &accounts.shared};
         },
         [&](const fs::path& b) {
             return group_of(accounts.shared) + " may write to " + (b / "upg").string() +
                    ", on the way to it" + HINT;
         }},
        {"umask 002, but another group has the id of the user's group (groupadd -o), run by root",
         [&](const fs::path& b) {
             umask_002(b / "upg", accounts.duplicate);
             return Layout{b / "upg", true};
         },
         [&](const fs::path& b) {
             return group_of(accounts.duplicate) + " may write to " + (b / "upg").string() +
                    ", on the way to it" + HINT;
         }},
        {"umask 002, but the user's group lists a member",
         [&](const fs::path& b) {
             umask_002(b / "upg", accounts.listing);
             return Layout{b / "upg", false, {}, &accounts.listing};
         },
         [&](const fs::path& b) {
             return group_of(accounts.listing) + " may write to " + (b / "upg").string() +
                    ", on the way to it" + HINT;
         }},
        {"another user's file copied into the user's checkout, its owner kept (cp -a by root)",
         [&](const fs::path& b) {
             mkdir(b / "mine", v.uid, v.gid, 0755);
             file(b / "mine/project.yml", m.uid, m.gid, 0644);
             return Layout{b / "mine"};
         },
         [&](const fs::path& b) { return "it belongs to " + who(m) + not_his(b / "mine", v); }},
        {"the same, run by root (the checkout is neither root's nor the file owner's)",
         [&](const fs::path& b) {
             mkdir(b / "mine", v.uid, v.gid, 0755);
             file(b / "mine/project.yml", m.uid, m.gid, 0644);
             return Layout{b / "mine", true};
         },
         [&](const fs::path& b) {
             return (b / "mine").string() + " belongs to " + who(v) +
                    ", neither you, root nor the file's owner";
         }},
        {"another user's target configuration copied into the user's checkout",
         [&](const fs::path& b) {
             mkdir(b / "mine/targets", v.uid, v.gid, 0755);
             own(b / "mine", v.uid, v.gid, 0755);
             write_file(b / "mine/project.yml", "target_config: targets/t.yml\n");
             own(b / "mine/project.yml", v.uid, v.gid, 0644);
             file(b / "mine/targets/t.yml", m.uid, m.gid, 0644);
             return Layout{b / "mine", false, {}, nullptr, b / "mine/targets/t.yml"};
         },
         [&](const fs::path& b) { return "it belongs to " + who(m) + not_his(b / "mine", v); }},
        {"another user's file in the user's checkout below a directory in CVR_TRUSTED_DIRS",
         [&](const fs::path& b) {
             mkdir(b / "shared/proj", v.uid, v.gid, 0755);
             own(b / "shared", 0, 0, 0755);
             file(b / "shared/proj/project.yml", m.uid, m.gid, 0644);
             return Layout{
                 b / "shared/proj", false, {{"CVR_TRUSTED_DIRS", (b / "shared").string()}}};
         },
         nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path base = tmp_ / ("case" + std::to_string(++n));
        fs::create_directories(base);
        const Layout layout = c.lay_out(base);
        if (layout.cwd.empty()) {
            ASSERT_TRUE(c.needs_acl);
            std::printf("SKIPPED: %s: this file system keeps no ACLs\n", c.name);
            continue;
        }
        RunOptions options =
            layout.as_root ? RunOptions{} : accounts.as(layout.runner ? *layout.runner : v);
        options.cwd = layout.cwd;
        options.env = layout.env;
        options.env.emplace("CVR_TRUSTED_DIRS", std::nullopt);
        const auto r = run_program(PREBUILD_SHIM, {}, options);
        if (!c.refusal) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "ran\n");
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const fs::path refused =
            layout.refused.empty() ? layout.cwd / "project.yml" : layout.refused;
        EXPECT_EQ(r.err, "prebuild_shim: untrusted-file failure: " + refused.string() +
                             " is not used: " + c.refusal(base) + "\n");
    }
}

// The walk to a project's file holds a few descriptors, not one for each directory on the way: a
// project 300 levels deep is read under a limit of 32 open files, and so is its project.yml when
// it is a link into a folder of the project. (A link to a colleague's project.yml, or one that
// climbs out with "..", leads out of the project root and is refused before any trust is judged:
// project_files_test.cpp.)
using DeepProject = KitProject;

TEST_F(DeepProject, IsReadUnderALowLimitOfOpenFiles) {
    const fs::path top = tmp_ / "deep";
    fs::path deep = top;
    for (int level = 0; level < 300; ++level) deep /= "d";
    fs::create_directories(deep);
    fs::copy(proj(), deep / "proj", fs::copy_options::recursive);
    const std::string config = "target_config: targets/kr260.yml\n" + RECORDING_HOOK;
    // What the link leads to.
    write_file(deep / "proj/conf/project.yml", config);
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "project.yml a link into the project" : "project.yml at the bottom");
        fs::remove(deep / "proj/project.yml");
        fs::remove_all(deep / "proj/sw/linux/gen");
        fs::remove(deep / "proj/ran");
        if (link)
            fs::create_symlink("conf/../conf/project.yml", deep / "proj/project.yml");
        else
            write_file(deep / "proj/project.yml", config);
        testing_support::RunOptions options = testing_support::in_dir(deep / "proj");
        options.max_open_files = 32;
        const auto runs = run_all(options);
        for (const auto& run : runs) {
            SCOPED_TRACE(run.program);
            EXPECT_EQ(run.result.status, 0) << run.result.err;
            EXPECT_EQ(run.result.err, "");
        }
        EXPECT_EQ(runs[0].result.out,
                  (deep / "proj/sw/linux/system_memory_map.yml").string() + "\n");
        EXPECT_TRUE(fs::exists(deep / "proj/sw/linux/gen/update_address_map.tcl"));
        EXPECT_TRUE(fs::exists(deep / "proj/ran"));
    }
}

}  // namespace

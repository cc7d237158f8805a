#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/compare.hpp"
#include "sdk/cli/zel_sync/splice.hpp"
#include "sdk/cli/zel_sync/sync.hpp"
#include "sdk/cli/zel_sync/trees.hpp"
#include "sdk/cli/zel_sync/writer.hpp"
#include "support/quote.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace zs = sdk::cli::zel_sync;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// This descriptor and kPublicYml differ in the leading comment and blank line, the version,
// test_dir and the tests list. All of these are exempt, so the untouched pair needs no action, and
// a test gets a splice only by changing or removing a descriptor.
constexpr const char* kBuiltinYml =
    "# builtin\nname: zel\nversion: 0.9-dev\nbuild:\n  sim:\n    test_dir: b/t\n"
    "    tests:\n      - bt\n    top: tb\n";
constexpr const char* kPublicYml =
    "# public\n\nname: zel\nversion: 1.0\nbuild:\n  sim:\n    test_dir: p/t\n"
    "    tests:\n      - pt\n    top: tb\n";

// Every file below `root` (links shown as "-> target") with its permission bits.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keyed by relative path, so comparing two snapshots shows an added, removed or changed entry.
    // Times are not recorded: a rewrite with the same bytes and mode would go unnoticed here.
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = it->path().lexically_relative(root).string();
        // Links are tested first because is_regular_file() follows them; otherwise a link to a
        // file would be recorded as that file's content.
        if (it->is_symlink()) {
            files[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            struct stat st {};
            ::stat(it->path().c_str(), &st);
            files[rel] = std::to_string(st.st_mode & 07777) + ":" + read_file(it->path());
        } else {
            files[rel] = "dir";
        }
    }
    return files;
}

void set_mtime(const fs::path& p, time_t sec, long nsec) {
    // The same value goes into both slots, access time first and modification time second. With
    // AT_SYMLINK_NOFOLLOW a link itself would be stamped, not its target.
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Fixture with a descriptor in each tree. The builtin path ends in ip/corvane/zel, so open_trees()
// recognises <tmp>/sdk as the checkout and opens the builtin root from its descriptor. tmp must be
// declared first, since both paths are initialised from it.
class SyncTrees : public testing::Test {
  protected:
    TempDir tmp;
    fs::path builtin = tmp / "sdk/ip/corvane/zel";
    fs::path pub = tmp / "cvr-zel";

    void SetUp() override {
        write_file(builtin / "ip.yml", kBuiltinYml);
        write_file(pub / "ip.yml", kPublicYml);
    }
};

TEST_F(SyncTrees, NothingToDoWhenOnlyExemptLinesAndLineBreaksDiffer) {
    write_file(builtin / "hdl/core.vhd", "entity core;\n");
    write_file(pub / "hdl/core.vhd", "entity core;\n");
    // Differs from the builtin text in its comment, version, test_dir, the absent tests list, CR
    // LF breaks and the missing final break, yet none of that counts as drift.
    write_file(pub / "ip.yml",
               "# other\r\nname: zel\r\nversion: 7\r\nbuild:\r\n  sim:\r\n    test_dir: x\r\n"
               "    top: tb");
    const auto before = snapshot(tmp.path());
    EXPECT_THAT(zs::sync_trees(builtin, pub, {.dry_run = true}), ElementsAre());
    // The second call may write, so the unchanged snapshot below also shows that an empty log
    // means an untouched disk.
    EXPECT_THAT(zs::sync_trees(builtin, pub), ElementsAre());
    EXPECT_EQ(snapshot(tmp.path()), before);
}

// The expected log fixes the order: copies and the splice come before the deletions, although
// "extra" sorts before "ip.yml". Paths sort by component: a plain byte order would put a-b/x
// before a/x, because '-' (0x2d) is less than '/' (0x2f).
TEST_F(SyncTrees, LogsEveryActionInOrderAndDryRunWritesNothing) {
    write_file(builtin / "ip.yml", std::string(kBuiltinYml) + "hooks: [new]\n");
    write_file(builtin / "a/x", "ax");
    write_file(builtin / "a-b/x", "abx");
    write_file(builtin / "deep/er/still/f.vhd", "deep");
    write_file(builtin / "changed", "new");
    write_file(pub / "changed", "old");
    // A descriptor name below the root gets no splice. The two sides differ in a line break and an
    // undecodable byte, and both differences must be settled by a plain byte copy.
    write_file(builtin / "hdl/ip.yml", "sub\r\n\xff");
    write_file(pub / "hdl/ip.yml", "sub\n\xfe");
    write_file(pub / "extra/gone.txt", "x");
    write_file(pub / "zz", "x");
    // Outside the shared set on either side: never touched.
    write_file(pub / "sim/tb.vhd", "public harness");
    write_file(pub / "build/core.o", "dropping");
    write_file(builtin / "sim/tb.vhd", "builtin harness");

    const std::vector<std::string> want = {
        "copy a/x",
        "copy a-b/x",
        "copy changed",
        "copy deep/er/still/f.vhd",
        "copy hdl/ip.yml",
        "splice ip.yml (exempt lines preserved): " + (pub / "ip.yml").string(),
        "delete (extra in public) extra/gone.txt",
        "delete (extra in public) zz",
    };
    const auto before = snapshot(tmp.path());
    EXPECT_EQ(zs::sync_trees(builtin, pub, {.dry_run = true}), want);
    EXPECT_EQ(snapshot(tmp.path()), before);

    EXPECT_EQ(zs::sync_trees(builtin, pub), want);
    EXPECT_EQ(read_file(pub / "a/x"), "ax");
    EXPECT_EQ(read_file(pub / "deep/er/still/f.vhd"), "deep");
    EXPECT_EQ(read_file(pub / "changed"), "new");
    EXPECT_EQ(read_file(pub / "hdl/ip.yml"), "sub\r\n\xff");  // an ordinary file: bytes as they are
    // The expected text comes from the splice function itself, so this checks that the sync feeds
    // it the right two inputs and stores its result, not the splice rules.
    EXPECT_EQ(
        read_file(pub / "ip.yml"),
        zs::detail::splice_public_ip_yml(std::string(kBuiltinYml) + "hooks: [new]\n", kPublicYml));
    EXPECT_FALSE(fs::exists(pub / "extra/gone.txt"));
    EXPECT_TRUE(fs::is_directory(pub / "extra"));  // emptied directories stay
    EXPECT_FALSE(fs::exists(pub / "zz"));
    EXPECT_EQ(read_file(pub / "sim/tb.vhd"), "public harness");
    EXPECT_EQ(read_file(pub / "build/core.o"), "dropping");
    // A finished sync leaves no drift, and running it again finds nothing to do.
    EXPECT_TRUE(zs::compare_trees(builtin, pub).empty());
    EXPECT_THAT(zs::sync_trees(builtin, pub), ElementsAre());
}

TEST_F(SyncTrees, CopyCarriesPermissionBitsNanosecondTimesAndXattrs) {
    const fs::path src = builtin / "bin/run.sh";
    write_file(src, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(src.c_str(), 0751), 0);
    const bool have_xattr = ::setxattr(src.c_str(), "user.zel", "v1", 2, 0) == 0;
    set_mtime(src, 1'600'000'000, 123'456'789);
    // A link in the builtin tree gives a plain file with the linked content.
    fs::create_symlink("run.sh", builtin / "bin/alias.sh");

    EXPECT_THAT(zs::sync_trees(builtin, pub), ElementsAre("copy bin/alias.sh", "copy bin/run.sh"));
    for (const char* name : {"bin/alias.sh", "bin/run.sh"}) {
        SCOPED_TRACE(name);
        const fs::path dst = pub / name;
        struct stat st {};
        ASSERT_EQ(::lstat(dst.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0751u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
        // Sources are read without moving their access time (O_NOATIME, which the owner of a
        // file may use): both copies carry the atime that was set, whichever is read first.
        EXPECT_EQ(st.st_atim.tv_sec, 1'600'000'000);
        EXPECT_EQ(st.st_atim.tv_nsec, 123'456'789);
        EXPECT_EQ(read_file(dst), "#!/bin/sh\n");
        if (have_xattr) {
            char value[8] = {};
            EXPECT_EQ(::getxattr(dst.c_str(), "user.zel", value, sizeof value), 2);
            EXPECT_STREQ(value, "v1");
        }
    }
    if (!have_xattr) GTEST_SKIP() << "this file system keeps no user xattrs; xattr copy unchecked";
}

// A sync run by root of another user's set-user-ID file gives a root-owned copy: it must not run
// as root, nor carry the file capability its owner set; the bits of root's own file stay.
TEST_F(SyncTrees, ACopyWithAnotherOwnerTakesNoPrivilegeOfTheSource) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files of another user: unchecked";
    const fs::path theirs = builtin / "bin/theirs.sh", ours = builtin / "bin/ours.sh";
    for (const fs::path& p : {theirs, ours}) write_file(p, "#!/bin/sh\n");
    ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 06755), 0);
    ASSERT_EQ(::chmod(ours.c_str(), 06755), 0);
    // A file capability (cap_net_raw, effective): version 2, permitted bit 13.
    const unsigned char cap[20] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x20};
    const bool have_caps =
        ::setxattr(theirs.c_str(), "security.capability", cap, sizeof cap, 0) == 0;
    ASSERT_EQ(::chmod(theirs.c_str(), 06755), 0);  // setting a capability clears the bits

    EXPECT_THAT(zs::sync_trees(builtin, pub),
                ElementsAre("copy bin/ours.sh", "copy bin/theirs.sh"));
    struct stat st {};
    ASSERT_EQ(::stat((pub / "bin/theirs.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_LT(::getxattr((pub / "bin/theirs.sh").c_str(), "security.capability", nullptr, 0), 0);
    ASSERT_EQ(::stat((pub / "bin/ours.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 06755u);
    if (!have_caps) GTEST_SKIP() << "this file system keeps no file capabilities; unchecked";
}

// Drift is judged by content alone. Mode 0600 and the old time on the public file must survive, so
// a copy made just to align metadata would fail here.
TEST_F(SyncTrees, SameBytesWithOtherModeOrTimesGetsNoAction) {
    write_file(builtin / "f", "same");
    write_file(pub / "f", "same");
    ASSERT_EQ(::chmod((pub / "f").c_str(), 0600), 0);
    set_mtime(pub / "f", 1000, 1);
    EXPECT_THAT(zs::sync_trees(builtin, pub), ElementsAre());
    struct stat st {};
    ASSERT_EQ(::stat((pub / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000);
}

TEST_F(SyncTrees, SpliceKeepsModeAndReplacesUndecodableBytes) {
    write_file(builtin / "ip.yml", "name: zel\xff\r\nversion: 1\r\n");
    ASSERT_EQ(::chmod((pub / "ip.yml").c_str(), 0640), 0);
    EXPECT_EQ(zs::sync_trees(builtin, pub).size(), 1u);
    // The comment, blank line and version 1.0 come from the public side, the name line from the
    // builtin. Its byte 0xFF becomes U+FFFD (EF BF BD) and its CR LF becomes LF. The public build
    // section goes, as the builtin has none.
    EXPECT_EQ(read_file(pub / "ip.yml"), "# public\n\nname: zel\xEF\xBF\xBD\nversion: 1.0\n");
    struct stat st {};
    ASSERT_EQ(::stat((pub / "ip.yml").c_str(), &st), 0);
    // The mode set on the old public descriptor outlives the rewrite, unlike a copy, which takes
    // the builtin file's mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SyncTrees, SpliceCreatesAMissingDescriptorUnderTheUmask) {
    fs::remove(pub / "ip.yml");
    // The umask belongs to the whole process, so it is put back before the first assertion can
    // leave the test. With 027, a file created as 0666 comes out as 0640, the mode expected below.
    const mode_t old = ::umask(027);
    const auto actions = zs::sync_trees(builtin, pub);
    ::umask(old);
    EXPECT_THAT(actions, ElementsAre(HasSubstr("splice ip.yml")));
    // With no public descriptor the splice gets an empty public text.
    EXPECT_EQ(read_file(pub / "ip.yml"), zs::detail::splice_public_ip_yml(kBuiltinYml, ""));
    struct stat st {};
    ASSERT_EQ(::stat((pub / "ip.yml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SyncTrees, LinksInThePublicTreeNeverRedirectWrites) {
    write_file(tmp / "outside/x", "outside x");
    write_file(tmp / "outside/file", "outside file");
    write_file(tmp / "outside/yml", kPublicYml);
    write_file(builtin / "0first", "first");
    write_file(builtin / "file", "builtin file");
    // The regular file has to go before a link can take its name.
    fs::remove(pub / "ip.yml");
    fs::create_symlink(tmp / "outside/yml", pub / "ip.yml");
    fs::create_symlink(tmp / "outside/file", pub / "file");
    write_file(builtin / "ip.yml", std::string(kBuiltinYml) + "more: 1\n");

    // A destination that is itself a link is replaced by a regular file. The descriptor behind
    // a link out of the tree is not the public side's: none of its lines is carried over.
    EXPECT_THAT(zs::sync_trees(builtin, pub),
                ElementsAre("copy 0first", "copy file", HasSubstr("splice ip.yml")));
    EXPECT_FALSE(fs::is_symlink(pub / "file"));
    EXPECT_EQ(read_file(pub / "file"), "builtin file");
    EXPECT_FALSE(fs::is_symlink(pub / "ip.yml"));
    EXPECT_EQ(read_file(pub / "ip.yml"),
              zs::detail::splice_public_ip_yml(std::string(kBuiltinYml) + "more: 1\n", ""));
    EXPECT_EQ(read_file(tmp / "outside/file"), "outside file");
    EXPECT_EQ(read_file(tmp / "outside/yml"), kPublicYml);

    // A destination below a link to a directory is refused before anything is written.
    write_file(builtin / "0second", "second");
    // 0second sorts before dir/x, so a sync that checked each destination just before writing it
    // would already have created 0second. Its absence below shows that the refusal precedes the
    // first write.
    write_file(builtin / "dir/x", "builtin x");
    fs::create_symlink(tmp / "outside", pub / "dir");
    try {
        (void)zs::sync_trees(builtin, pub);
        ADD_FAILURE() << "expected a refusal";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ELOOP);
        EXPECT_THAT(e.what(), HasSubstr("symbolic link"));
    }
    EXPECT_FALSE(fs::exists(pub / "0second"));
    EXPECT_EQ(read_file(tmp / "outside/x"), "outside x");
}

TEST_F(SyncTrees, SomethingInTheWayThatIsNotOursStopsTheSyncBeforeAnyWrite) {
    write_file(builtin / "a", "a");
    write_file(builtin / "b", "b");
    write_file(builtin / "c", "c");
    // A directory where the builtin has a file, holding a file that the gate does not own.
    write_file(pub / "b/sub/core.o", "not ours");
    // A refusal before the first write is a NothingWritten as well as an operating-system
    // failure, for a dry run as for a real one, with the same text.
    std::string said;
    for (const bool dry_run : {true, false}) {
        try {
            (void)zs::sync_trees(builtin, pub, {.dry_run = dry_run});
            ADD_FAILURE() << "expected a failure";
        } catch (const std::system_error& e) {
            EXPECT_THAT(e.what(), HasSubstr((pub / "b/sub/core.o").string()));
            EXPECT_NE(dynamic_cast<const zs::NothingWritten*>(&e), nullptr);
            if (said.empty()) said = e.what();
            EXPECT_EQ(e.what(), said);
        }
    }
    // So are trees that contain each other, refused before anything is opened for writing.
    try {
        (void)zs::sync_trees(builtin, builtin);
        ADD_FAILURE() << "expected a refusal";
    } catch (const zs::NothingWritten& refused) {
        const auto* failure = dynamic_cast<const std::invalid_argument*>(&refused);
        ASSERT_NE(failure, nullptr);
        EXPECT_THAT(failure->what(),
                    HasSubstr("refusing to work on trees that contain each other"));
    }
    EXPECT_FALSE(fs::exists(pub / "a"));
    EXPECT_FALSE(fs::exists(pub / "c"));
    EXPECT_EQ(read_file(pub / "b/sub/core.o"), "not ours");
    for (const auto& entry : fs::directory_iterator(pub)) {
        EXPECT_THAT(entry.path().filename().string(), testing::Not(HasSubstr(".zel_sync-")));
    }
}

// Each root is opened once: a public root renamed after that, with another tree put in its
// place, is still the tree that the check reads and the sync writes; the substitute is never
// touched.
TEST_F(SyncTrees, ARootMovedAfterItWasOpenedIsTheOneWorkedOn) {
    write_file(builtin / "hdl/new.sv", "new");
    write_file(pub / "doc/stale.md", "stale");
    // From here on the trees are held by open descriptors, which follow a directory through a
    // rename. The paths are used again only by the test itself.
    const zs::detail::Trees trees = zs::detail::open_trees(builtin, pub);
    const fs::path moved = tmp / "moved";
    fs::rename(pub, moved);
    write_file(pub / "ip.yml", "# a substitute\nname: other\nversion: 9\n");
    write_file(pub / "doc/stale.md", "the substitute's");
    const auto substitute = snapshot(pub);

    EXPECT_EQ(zs::detail::compare_opened(trees).size(), 2u);  // new.sv, stale.md
    // The moved tree says 1.0 and the substitute says 9, so this value tells which of them was
    // read.
    EXPECT_EQ(zs::detail::read_version(trees.public_), "1.0");
    const std::vector<zs::Action> actions = zs::detail::sync_opened(trees, {});
    using Kind = zs::Action::Kind;
    EXPECT_THAT(actions, ElementsAre(zs::Action{Kind::copy, "hdl/new.sv", "copy hdl/new.sv"},
                                     zs::Action{Kind::remove, "doc/stale.md",
                                                "delete (extra in public) doc/stale.md"}));
    EXPECT_EQ(snapshot(pub), substitute);
    EXPECT_EQ(read_file(moved / "hdl/new.sv"), "new");
    EXPECT_FALSE(fs::exists(moved / "doc/stale.md"));
    EXPECT_TRUE(zs::detail::compare_opened(trees).empty());
}

// A copy is of the very builtin file the plan judged: a link re-pointed after the plan (out of
// the SDK checkout by an absolute path or through "..", or at another file inside it), a file it
// compared and that was replaced since, or a new file turned into a link is refused, naming it,
// and nothing from outside reaches the public tree. The
// trees are changed between the plan and its first write (SyncStages::planned).
TEST_F(SyncTrees, ABuiltinFileChangedAfterThePlanIsRefusedNeverCopied) {
    const fs::path secret = tmp / "secret.txt";  // outside the checkout tmp/sdk
    write_file(secret, "shadow");
    write_file(builtin / "a.sv", "a");
    write_file(builtin / "b.sv", "b");
    const fs::path last = builtin / "zz/last.sv";
    const struct {
        const char* name;
        std::function<void()> change;
        fs::path refused;
    } cases[] = {
        {"link re-pointed out by an absolute path", [&] { fs::create_symlink(secret, last); },
         last},
        {"link re-pointed out through ..",
         [&] { fs::create_symlink("../../../../../secret.txt", last); }, last},
        {"link re-pointed at another builtin file", [&] { fs::create_symlink("../b.sv", last); },
         last},
        // b.sv differs from the public one: the plan opened it to compare them.
        {"compared file replaced by another one",
         [&] {
             fs::create_symlink("../a.sv", last);
             write_file(builtin / "new.sv", "replacement");
             fs::rename(builtin / "new.sv", builtin / "b.sv");
         },
         builtin / "b.sv"},
        // c.sv is new to the public tree: the plan saw it, in the walk, as a file and no link.
        {"new file replaced by a link out",
         [&] {
             fs::create_symlink("../a.sv", last);
             fs::remove(builtin / "c.sv");
             fs::create_symlink(secret, builtin / "c.sv");
         },
         builtin / "c.sv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pub);
        write_file(pub / "ip.yml", kPublicYml);
        write_file(pub / "b.sv", "old b");
        fs::remove(builtin / "c.sv");
        write_file(builtin / "c.sv", "c");
        fs::remove(last);
        fs::create_directories(last.parent_path());
        fs::create_symlink("../a.sv", last);
        const zs::detail::Trees trees = zs::detail::open_trees(builtin, pub);
        const auto change = [&] {
            fs::remove(last);
            c.change();
        };
        try {
            (void)zs::detail::sync_opened(trees, {}, {.planned = change, .done = nullptr});
            ADD_FAILURE() << "the changed file was copied";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()),
                      "refusing to publish " + support::quote_path(c.refused.string()) +
                          ": it was replaced or re-pointed after the sync looked at it");
            // Met once the writes began: earlier steps may have written.
            EXPECT_EQ(dynamic_cast<const zs::NothingWritten*>(&e), nullptr);
        }
        for (const auto& [rel, content] : snapshot(pub)) {
            EXPECT_THAT(content, testing::Not(HasSubstr("shadow"))) << rel;
            EXPECT_THAT(content, testing::Not(HasSubstr("replacement"))) << rel;
        }
        write_file(builtin / "b.sv", "b");
    }
}

// A file system mounted on a public directory after the plan is a border the sync stops at,
// naming it: neither a deletion below it nor a copy into it reaches the mounted directory.
TEST_F(SyncTrees, AMountThatAppearsDuringTheSyncIsABorderItStopsAt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount: a mount that appears during a sync is unchecked";
    }
    const fs::path outside = tmp / "outside";
    write_file(outside / "x1.sv", "not ours");
    write_file(outside / "new.sv", "not ours either");
    const struct {
        const char* name;
        const char* builtin_file;
        const char* public_file;
    } cases[] = {
        {"a deletion below the mount", nullptr, "d/x1.sv"},
        {"a copy into the mount", "d/new.sv", "d/keep.sv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(pub);
        fs::remove_all(builtin / "d");
        write_file(pub / "ip.yml", kPublicYml);
        write_file(pub / c.public_file, "ours");
        write_file(builtin / "d/keep.sv", "ours");
        if (c.builtin_file != nullptr) write_file(builtin / c.builtin_file, "new");
        const zs::detail::Trees trees = zs::detail::open_trees(builtin, pub);
        bool mounted = false;
        const auto mount = [&] {
            mounted = ::mount(outside.c_str(), (pub / "d").c_str(), nullptr, MS_BIND, nullptr) == 0;
        };
        try {
            (void)zs::detail::sync_opened(trees, {}, {.planned = mount, .done = nullptr});
            ADD_FAILURE() << "the sync went on past the mount";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EXDEV);
            EXPECT_THAT(e.what(),
                        HasSubstr("stopping at " + support::quote_path((pub / "d").string()) +
                                  ": a file system was mounted there during the sync"));
        }
        if (mounted) {
            ASSERT_EQ(::umount((pub / "d").c_str()), 0);
        }
        if (!mounted) GTEST_SKIP() << "this process may not mount (no CAP_SYS_ADMIN here)";
        EXPECT_EQ(read_file(outside / "x1.sv"), "not ours");
        EXPECT_EQ(read_file(outside / "new.sv"), "not ours either");
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2);
    }
}

// In the third case "\r\r\n\n\r" splits into CR, CR LF, LF and CR, hence four line feeds. In the
// last, the bytes 0xFF and 0xFE each give a U+FFFD of their own.
TEST(DescriptorText, DecodesWithReplacementAndReadsEveryBreakAsLineFeed) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"", ""},
        {"a\r\nb\rc\n", "a\nb\nc\n"},
        {"\r\r\n\n\r", "\n\n\n\n"},
        {"x\xff\xfey\xe2\x80\xa8", "x\xEF\xBF\xBD\xEF\xBF\xBDy\xe2\x80\xa8"},  // U+2028 stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(zs::detail::descriptor_text(c.in), c.want);
    }
}

// Both ways of resolving below the root refuse the same things.
class PublicTreeResolution : public testing::TestWithParam<zs::detail::PublicTree::Resolution> {
  protected:
    TempDir tmp;
};

TEST_P(PublicTreeResolution, RefusesEveryOperationBelowALink) {
    write_file(tmp / "outside/x", "outside");
    write_file(tmp / "pub/real/x", "inside");
    write_file(tmp / "src", "new");
    fs::create_symlink(tmp / "outside", tmp / "pub/link");
    fs::create_symlink("real", tmp / "pub/inner");  // even one that stays inside the tree
    const zs::detail::Root root = zs::detail::open_root(tmp / "pub");
    zs::detail::PublicTree tree(root, GetParam());
    zs::detail::TreeReader reader(root, GetParam());
    const zs::detail::Root top = zs::detail::open_root(tmp.path());
    zs::detail::TreeReader top_reader(top);
    // One opened source serves all the copies below. The final one must still deliver the full
    // "new", so the refused attempts may not use it up.
    auto source = top_reader.open("src");

    // link/new/x would need a directory created behind the link, and the check on outside/new
    // makes sure none was. A path with ".." gets EXDEV rather than ELOOP, even though real/..
    // stays within the root.
    const struct {
        const char* rel;
        int err;
    } cases[] = {
        {"link/x", ELOOP}, {"inner/x", ELOOP}, {"link/new/x", ELOOP}, {"real/../link/x", EXDEV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        const auto expect_refusal = [&](auto&& op) {
            try {
                op();
                ADD_FAILURE() << "not refused";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code().value(), c.err) << e.what();
            }
        };
        // The reader treats the two refusals differently: a link on the way reads as "no regular
        // file" and gives an empty result, while ".." throws.
        if (c.err == EXDEV) {
            expect_refusal([&] { (void)reader.open_if_regular(c.rel); });
        } else {
            EXPECT_FALSE(reader.open_if_regular(c.rel).has_value());
        }
        expect_refusal([&] { tree.copy_in(c.rel, source); });
        expect_refusal([&] { tree.write_durable(c.rel, "text"); });
        expect_refusal([&] { tree.remove(c.rel); });
    }
    EXPECT_EQ(read_file(tmp / "outside/x"), "outside");
    EXPECT_FALSE(fs::exists(tmp / "outside/new"));

    // Counterpart to the refusals: on a path without links the same objects create missing
    // directories, read and remove, so the errors above are not a tree that refuses everything.
    tree.copy_in("real/new/deeper/x", source);
    EXPECT_EQ(read_file(tmp / "pub/real/new/deeper/x"), "new");
    ASSERT_TRUE(reader.open_if_regular("real/x").has_value());
    tree.remove("real/x");
    EXPECT_FALSE(fs::exists(tmp / "pub/real/x"));
}

// Each strategy is named explicitly, so both run whichever one the default would pick on the
// machine at hand.
INSTANTIATE_TEST_SUITE_P(Both, PublicTreeResolution,
                         testing::Values(zs::detail::PublicTree::Resolution::beneath,
                                         zs::detail::PublicTree::Resolution::component_walk));

}  // namespace

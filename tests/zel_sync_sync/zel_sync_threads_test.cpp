// One thread or several: `check` and `sync` print the same, end with the same status and leave
// the same public tree (owner, group, mode, ACL and content of every entry), also when a file
// cannot be read or written half-way, in a setgid directory or one with a default ACL, under a
// low limit on open files or on address space, and on a nearly full file system.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/support/syscall.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

constexpr unsigned NOBODY = 65534;

// The access ACL of `path` as the file system keeps it ("" when it has none).
std::string access_acl(const fs::path& path) {
    char value[1024];
    const ssize_t n = ::lgetxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
}

// Every entry below `root`: its kind and permission bits, owner, group, ACL and, for a file, a
// digest of its content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string value = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                            std::to_string(st.st_gid) + " acl:" + access_acl(it->path());
        if (S_ISREG(st.st_mode))
            value += " " + std::to_string(std::hash<std::string>{}(read_file(it->path())));
        entries[it->path().lexically_relative(root).string()] = value;
    }
    return entries;
}

// Gives `dir` a default ACL that lets `gid` read and write what is created in it, in the form
// the kernel keeps (what setfacl -d -m g:<gid>:rw writes). False when the file system keeps no
// ACLs.
bool give_default_acl(const fs::path& dir, unsigned gid) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t VERSION = 2, NO_ID = 0xffffffff;
    const Entry entries[] = {
        {0x01, 7, NO_ID}, {0x04, 5, NO_ID}, {0x08, 6, gid}, {0x10, 7, NO_ID}, {0x20, 5, NO_ID}};
    std::string value(reinterpret_cast<const char*>(&VERSION), sizeof VERSION);
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return ::setxattr(dir.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) == 0;
}

std::string filler(const std::string& tag, size_t size) {
    std::string s;
    while (s.size() < size) s += tag;
    s.resize(size);
    return s;
}

// An SDK checkout and its public checkout in <dir>/w with drift of every kind spread over a
// hundred files (a few of them large), so that several threads share the work.
class Pair {
  public:
    explicit Pair(const fs::path& dir) : dir_(dir) {
        fs::remove_all(dir_ / "w");
        write(dir_ / "w/sdk/sdk/cli/README", "marker");
        builtin("ip.yml", "# builtin\nname: zel\nversion: 2-dev\nhooks: [new]\n");
        pub("ip.yml", "# public\nname: zel\nversion: 1\nhooks: [old]\n");
        for (int i = 0; i < 100; ++i) {
            const std::string rel = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".sv";
            const size_t size = i % 25 == 0 ? (size_t{3} << 20) : 300 + size_t(i) * 37;
            builtin(rel, filler("b" + rel, size));
            if (i % 4 == 1) continue;  // missing in public
            pub(rel, i % 4 == 2 ? filler("b" + rel, size) + "~" : filler("b" + rel, size));
            if (i % 10 == 3) pub("x" + std::to_string(i) + "/extra.sv", "extra");
        }
        // Missing in public below directories that do not exist there yet, in d3 and d5 (a
        // setgid directory and one with a default ACL in some cases).
        for (int i = 0; i < 12; ++i) {
            builtin("d3/fresh/sub/n" + std::to_string(i) + ".sv", filler("n", 200 + size_t(i)));
            builtin("d5/fresh/n" + std::to_string(i) + ".sv", filler("m", 300 + size_t(i)));
        }
        builtin("way/in.sv", "needs a directory where the public tree has a file");
        pub("way", "in the way");
    }
    void builtin(const std::string& rel, const std::string& text) const {
        write(builtin_root() / rel, text);
    }
    void pub(const std::string& rel, const std::string& text) const {
        write(public_root() / rel, text);
    }
    fs::path builtin_root() const { return dir_ / "w/sdk/ip/corvane/zel"; }
    fs::path public_root() const { return dir_ / "w/cvr-zel"; }

    // Everything readable by everybody, the public tree owned by `uid`.
    void hand_public_tree_to(unsigned uid) const {
        ::chmod(dir_.c_str(), 0755);
        for (auto it = fs::recursive_directory_iterator(dir_ / "w");
             it != fs::recursive_directory_iterator(); ++it) {
            ::chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
        }
        for (auto it = fs::recursive_directory_iterator(public_root());
             it != fs::recursive_directory_iterator(); ++it) {
            testing_support::sys(::lchown(it->path().c_str(), uid, uid), "lchown");
        }
        testing_support::sys(::chown(public_root().c_str(), uid, uid), "chown");
    }

    RunOptions options(const std::string& threads) const {
        RunOptions o;
        o.env["CVR_SDK_ROOT"] = (dir_ / "w/sdk").string();
        o.env["CVR_ZEL_PUBLIC_ROOT"] = public_root().string();
        o.env["ZEL_SYNC_THREADS"] = threads;
        return o;
    }

    RunResult run(const std::string& threads, const std::vector<std::string>& args,
                  bool as_nobody) const {
        RunOptions o = options(threads);
        if (as_nobody) o.uid = o.gid = NOBODY;
        return testing_support::run_program(ZEL_SYNC_PROGRAM, args, o);
    }

  private:
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        testing_support::write_file(path, text);
    }
    fs::path dir_;
};

struct Outcome {
    std::vector<RunResult> runs;
    std::map<std::string, std::string> public_tree;
};

struct Case {
    const char* name;
    void (*arrange)(const Pair&);  // after the trees are handed to nobody, when `as_nobody`
    bool as_nobody;
    const char* sync_failure;       // what the failing sync's diagnostic names, or ""
    unsigned long open_files = 0;   // the runs' limit on open descriptors, when not 0
    bool arranged_by_root = false;  // `arrange` gives files to another owner or group
};

Outcome play(const fs::path& dir, const Case& c, const std::string& threads) {
    const Pair pair(dir);
    if (c.as_nobody) pair.hand_public_tree_to(NOBODY);
    c.arrange(pair);
    Outcome outcome;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, {"sync", "--dry-run"}, {"sync"}, {"check"}}) {
        RunOptions o = pair.options(threads);
        if (c.as_nobody) o.uid = o.gid = NOBODY;
        if (c.open_files != 0) o.max_open_files = c.open_files;
        outcome.runs.push_back(testing_support::run_program(ZEL_SYNC_PROGRAM, args, o));
    }
    outcome.public_tree = snapshot(pair.public_root());
    return outcome;
}

void expect_same(const Outcome& one, const Outcome& many) {
    ASSERT_EQ(one.runs.size(), many.runs.size());
    for (size_t i = 0; i < one.runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(one.runs[i].status, many.runs[i].status);
        EXPECT_EQ(one.runs[i].out, many.runs[i].out);
        EXPECT_EQ(one.runs[i].err, many.runs[i].err);
    }
    EXPECT_EQ(one.public_tree, many.public_tree);
}

void unreadable(const fs::path& file) {
    testing_support::sys(::chown(file.c_str(), 0, 0), "chown");
    ::chmod(file.c_str(), 0600);
}

TEST(OneThreadOrMany, SameOutputStatusAndPublicTree) {
    const Case cases[] = {
        {"drift of every kind", [](const Pair&) {}, false, ""},
        {"two builtin files that cannot be read",
         [](const Pair& p) {
             unreadable(p.builtin_root() / "d5/f40.sv");
             unreadable(p.builtin_root() / "d6/f90.sv");
         },
         true,
         "cannot read " /* the first of the two in path order */ "%B/d5/f40.sv: "},
        {"a public file that cannot be read",
         [](const Pair& p) { unreadable(p.public_root() / "d2/f30.sv"); }, true,
         "cannot read %P/d2/f30.sv: "},
        {"a public directory that cannot be written",
         [](const Pair& p) {
             testing_support::sys(::chown((p.public_root() / "d4").c_str(), 0, 0), "chown");
         },
         true, "cannot write in %P/d4: Permission denied"},
        {"a setgid directory",
         [](const Pair& p) {
             testing_support::sys(::chown((p.public_root() / "d3").c_str(), 0, 4321), "chown");
             ::chmod((p.public_root() / "d3").c_str(), 02775);
         },
         false, "", 0, true},
        {"a directory with a default ACL",
         [](const Pair& p) { ASSERT_TRUE(give_default_acl(p.public_root() / "d5", 4322)); }, false,
         ""},
        // Too few for one thread to get far, and enough for one thread but not for four.
        {"8 open files", [](const Pair&) {}, false, "Too many open files", 8},
        {"12 open files", [](const Pair&) {}, false, "", 12},
        {"16 open files", [](const Pair&) {}, false, "", 16},
    };
    const TempDir t;
    bool skipped = false;
    // Tried on a directory of its own: a default ACL is inherited by all that is made below.
    fs::create_directory(t.path() / "probe");
    const bool acls = give_default_acl(t.path() / "probe", 4322);
    fs::remove(t.path() / "probe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.as_nobody && ::geteuid() != 0) {
            skipped = true;  // needs root to run the program as another user
            continue;
        }
        if (c.arranged_by_root && ::geteuid() != 0) {
            std::printf("SKIPPED: %s: needs root to give a directory another group\n", c.name);
            continue;
        }
        if (c.open_files != 0 && testing_support::UNDER_SANITIZERS) {
            // The sanitizers' runtime needs descriptors of its own to check memory.
            std::printf("SKIPPED: %s: not under the sanitizers\n", c.name);
            continue;
        }
        if (std::string_view(c.name).find("ACL") != std::string_view::npos && !acls) {
            std::printf("SKIPPED: %s: this file system keeps no ACLs\n", c.name);
            continue;
        }
        const Outcome one = play(t.path(), c, "1");
        const Outcome many = play(t.path(), c, "4");
        expect_same(one, many);
        // The cases differ in what they show: drift is synced away, a failure stops the sync.
        const bool fails = *c.sync_failure != '\0';
        std::string names = c.sync_failure;
        const Pair pair(t.path());
        if (const size_t at = names.find("%B"); at != std::string::npos)
            names.replace(at, 2, pair.builtin_root().string());
        if (const size_t at = names.find("%P"); at != std::string::npos)
            names.replace(at, 2, pair.public_root().string());
        EXPECT_NE(one.runs[2].err.find(names), std::string::npos) << one.runs[2].err;
        EXPECT_EQ(one.runs[2].status, fails ? 1 : 0) << one.runs[2].err;
        EXPECT_EQ(one.runs[3].status, fails ? 1 : 0) << one.runs[3].out << one.runs[3].err;
    }
    if (skipped) GTEST_SKIP() << "the failure cases need root to run the program as another user";
}

// A system that gives no further thread (a limit on processes, as in a tight container) must
// not turn into a failure: the gate goes on with the threads it has, and prints and writes
// what one thread would.
TEST(OneThreadOrMany, ThreadsTheSystemRefusesChangeNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as a limited user";
    constexpr unsigned LONELY = 54321;  // a user id that no other process has, for the limit
    const TempDir t;
    const auto play_as_lonely = [&](const std::string& threads, bool limited) {
        const Pair pair(t.path());
        pair.hand_public_tree_to(LONELY);
        Outcome outcome;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"check"}, {"sync"}, {"check"}}) {
            RunOptions o = pair.options(threads);
            o.uid = o.gid = LONELY;
            if (limited) {
                o.max_processes = 1;  // the program itself, and no thread beside it
                // The leak checker of sanitizer builds needs a thread of its own at exit.
                const char* asan = std::getenv("ASAN_OPTIONS");
                o.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
            }
            outcome.runs.push_back(testing_support::run_program(ZEL_SYNC_PROGRAM, args, o));
        }
        outcome.public_tree = snapshot(pair.public_root());
        return outcome;
    };
    const Outcome one = play_as_lonely("1", false);
    const Outcome refused = play_as_lonely("4", true);
    ASSERT_EQ(one.runs.size(), refused.runs.size());
    for (size_t i = 0; i < one.runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_EQ(one.runs[i].status, refused.runs[i].status) << refused.runs[i].err;
        EXPECT_EQ(one.runs[i].out, refused.runs[i].out);
        EXPECT_EQ(one.runs[i].err, refused.runs[i].err);
    }
    EXPECT_EQ(one.runs[0].status, 1);  // drift
    EXPECT_EQ(one.runs[2].status, 0);  // synced
    EXPECT_EQ(one.public_tree, refused.public_tree);
}

// A public tree on a small file system with little room left: one thread replaces one file at a
// time and never needs more than one file's room; several must not need more either.
TEST(OneThreadOrMany, ANearlyFullFileSystem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    const TempDir t;
    constexpr size_t MIB = size_t{1} << 20;
    const auto play_on_tmpfs = [&](const std::string& threads) {
        Outcome outcome;
        const fs::path w = t.path() / "w";
        fs::remove_all(w);
        write_file(w / "sdk/sdk/cli/README", "marker");
        const fs::path builtin = w / "sdk/ip/corvane/zel", pub = w / "cvr-zel";
        fs::create_directories(pub);
        if (::mount("tmpfs", pub.c_str(), "tmpfs", 0, "size=40m") != 0) return outcome;
        write_file(builtin / "ip.yml", "name: zel\nversion: 2\n");
        write_file(pub / "ip.yml", "name: zel\nversion: 1\n");
        for (int i = 0; i < 30; ++i) {
            const std::string rel = "big/f" + std::to_string(i);
            write_file(builtin / rel, filler("new" + rel, MIB));
            write_file(pub / rel, filler("old" + rel, MIB));
        }
        // Outside the shared set, so that no sync deletes it: all but 1.6 MB of what is left.
        struct statvfs vfs {};
        ::statvfs(pub.c_str(), &vfs);
        const size_t room = size_t{vfs.f_bavail} * vfs.f_frsize;
        write_file(pub / "sim/filler", std::string(room - size_t{1600} * 1024, 'x'));
        RunOptions o;
        o.env["CVR_SDK_ROOT"] = (w / "sdk").string();
        o.env["CVR_ZEL_PUBLIC_ROOT"] = pub.string();
        o.env["ZEL_SYNC_THREADS"] = threads;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"check"}, {"sync", "--dry-run"}, {"sync"}, {"check"}}) {
            outcome.runs.push_back(testing_support::run_program(ZEL_SYNC_PROGRAM, args, o));
        }
        outcome.public_tree = snapshot(pub);
        ::umount2(pub.c_str(), MNT_DETACH);
        return outcome;
    };
    const Outcome one = play_on_tmpfs("1");
    if (one.runs.empty()) GTEST_SKIP() << "this system refuses to mount a tmpfs here";
    const Outcome many = play_on_tmpfs("4");
    expect_same(one, many);
    EXPECT_EQ(one.runs[2].status, 0) << one.runs[2].err;  // one thread has room enough
    EXPECT_EQ(one.runs[3].status, 0) << one.runs[3].out;
}

}  // namespace

// Under a limit on address space (ulimit -v) that one thread just fits in, the threads asked
// for complete too: what a worker cannot get (a thread, its stack, memory for its work) is
// left to fewer threads, and nothing the workers held stays reserved once they end.
TEST(OneThreadOrMany, ALimitOnAddressSpaceThatOneThreadFitsIn) {
    if (testing_support::UNDER_SANITIZERS) {
        GTEST_SKIP() << "the address sanitizer's runtime needs more address space than any limit "
                        "this test sets";
    }
    const TempDir t;
    const Pair pair(t.path());
    // Enough files that what the run holds after its threads end is felt under the limit.
    for (int i = 0; i < 20000; ++i)
        write_file(pair.builtin_root() / ("m" + std::to_string(i % 200) + "/f" + std::to_string(i)),
                   "module m; endmodule\n");
    const auto sync_under = [&](size_t kib, const char* threads) {
        fs::remove_all(pair.public_root());
        write_file(pair.public_root() / "ip.yml", "# public\nname: zel\nversion: 1\n");
        RunOptions o = pair.options(threads);
        const std::string script =
            "ulimit -v " + std::to_string(kib) + " && exec '" ZEL_SYNC_PROGRAM "' sync";
        return testing_support::run_program("/bin/sh", {"-c", script}, o);
    };
    // The least limit (to 1 MiB) under which one thread completes.
    size_t fails = 4096, fits = 65536;
    ASSERT_EQ(sync_under(fits, "1").status, 0) << "one thread needs more than 64 MiB";
    while (fits - fails > 1024) {
        const size_t mid = (fails + fits) / 2;
        (sync_under(mid, "1").status == 0 ? fits : fails) = mid;
    }
    // A little room above it (for what the allocator's bookkeeping may differ by between runs),
    // and room for some threads' stacks but not for all of them.
    for (const size_t limit : {fits + 1024, fits + 12 * 1024, fits + 24 * 1024})
        for (const char* threads : {"4", ""}) {
            SCOPED_TRACE(std::to_string(limit) +
                         " KiB, threads: " + (*threads ? threads : "default"));
            const RunResult r = sync_under(limit, threads);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(pair.public_root() / "m7/f7"), "module m; endmodule\n");
        }
}

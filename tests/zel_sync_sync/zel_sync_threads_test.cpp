// One thread or several: `check` and `sync` print the same, end with the same status and leave
// the same public tree, also when a file cannot be read or written half-way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

namespace {

constexpr unsigned NOBODY = 65534;

// Every entry below `root`: its kind, permission bits and, for a file, its content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        std::string value = std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) value += ":" + read_file(it->path());
        entries[it->path().lexically_relative(root).string()] = value;
    }
    return entries;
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
            ::lchown(it->path().c_str(), uid, uid);
        }
        ::chown(public_root().c_str(), uid, uid);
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
    const char* sync_failure;  // what the failing sync's diagnostic names, or ""
};

Outcome play(const fs::path& dir, const Case& c, const std::string& threads) {
    const Pair pair(dir);
    if (c.as_nobody) pair.hand_public_tree_to(NOBODY);
    c.arrange(pair);
    Outcome outcome;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, {"sync", "--dry-run"}, {"sync"}, {"check"}}) {
        outcome.runs.push_back(pair.run(threads, args, c.as_nobody));
    }
    outcome.public_tree = snapshot(pair.public_root());
    return outcome;
}

void unreadable(const fs::path& file) {
    ::chown(file.c_str(), 0, 0);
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
         [](const Pair& p) { ::chown((p.public_root() / "d4").c_str(), 0, 0); }, true,
         "create a temporary file in %P/d4: "},
    };
    const TempDir t;
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.as_nobody && ::geteuid() != 0) {
            skipped = true;  // needs root to run the program as another user
            continue;
        }
        const Outcome one = play(t.path(), c, "1");
        const Outcome many = play(t.path(), c, "4");
        ASSERT_EQ(one.runs.size(), many.runs.size());
        for (size_t i = 0; i < one.runs.size(); ++i) {
            SCOPED_TRACE("run " + std::to_string(i));
            EXPECT_EQ(one.runs[i].status, many.runs[i].status);
            EXPECT_EQ(one.runs[i].out, many.runs[i].out);
            EXPECT_EQ(one.runs[i].err, many.runs[i].err);
        }
        EXPECT_EQ(one.public_tree, many.public_tree);
        // The cases differ in what they show: drift is synced away, a failure stops the sync.
        const bool fails = c.as_nobody;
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

}  // namespace

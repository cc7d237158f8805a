// Public symbolic links whose targets the same sync changes, on one thread and on several: each
// link is judged by what the steps before it leave, and a link kept then is judged again by what
// the whole run leaves (a later step may delete or change its target); a public link that leads
// to no file until the sync gives it one is deleted as the public file it then is. So every
// thread count takes the same actions, a dry run lists exactly those, and a check after the sync
// says OK. On commit pairs of a real repository with many links, too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/support/syscall.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/zel_sync_sync/gate_trees.hpp"

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

const std::string COMPLETE =
    "ZEL sync: builtin → public propagation complete. Review the cvr-zel diff and commit there "
    "(no auto-commit).\n";

// Takes its arguments in the order of ::symlink. The target is stored as given, so a relative one
// counts from the link's own directory and may name a file that does not exist. The parents are
// made first because symlink() does not make them.
void link(const std::string& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    testing_support::sys(::symlink(target.c_str(), at.c_str()), "symlink " + at.string());
}

// An SDK checkout and its public checkout below `dir`, both with the same descriptor.
struct Workspace {
    // Adds files without clearing what is already below `top`, so callers empty the directory
    // between uses. As both descriptors are equal, ip.yml causes no action unless a case rewrites
    // it.
    explicit Workspace(const fs::path& top) : dir(top) {
        write_file(dir / "w/sdk/sdk/cli/README", "marker");
        write_file(builtin() / "ip.yml", "name: zel\nversion: 1\n");
        write_file(pub() / "ip.yml", "name: zel\nversion: 1\n");
    }
    fs::path builtin() const { return dir / "w/sdk/ip/corvane/zel"; }
    fs::path pub() const { return dir / "w/cvr-zel"; }
    // Starts inside the SDK checkout with CVR_SDK_ROOT unset, so that a value from the surrounding
    // environment cannot lead the run to other trees. The public tree is named outright.
    RunResult run(const std::vector<std::string>& args, const std::string& threads) const {
        RunOptions o = testing_support::in_dir(dir / "w/sdk/sdk", {{"CVR_SDK_ROOT", std::nullopt}});
        o.env["CVR_ZEL_PUBLIC_ROOT"] = pub().string();
        o.env["ZEL_SYNC_THREADS"] = threads;
        return testing_support::run_program(ZEL_SYNC_PROGRAM, args, o);
    }
    // A path and nothing more: the struct has no destructor, and removing the trees is left to its
    // users.
    fs::path dir;
};

// The action lines of a sync's output, without the dry run's tag.
std::vector<std::string> actions_of(const std::string& out) {
    std::vector<std::string> actions;
    size_t start = 0;
    // Takes lines that end in a newline; text after the last one is dropped.
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = out.substr(start, nl - start);
        // Action lines are indented by two spaces. The closing message of a sync is not, and is
        // passed over here.
        if (line.rfind("  ", 0) != 0) continue;
        // The tag with its blanks is 12 characters long: "  [dry-run] copy a.txt" becomes "  copy
        // a.txt", and the next line makes it "copy a.txt", the same as from a real sync.
        if (line.rfind("  [dry-run] ", 0) == 0) line = "  " + line.substr(12);
        actions.push_back(line.substr(2));
    }
    return actions;
}

class Links : public testing::TestWithParam<const char*> {};

TEST_P(Links, EachLinkIsJudgedByWhatTheStepsBeforeItLeave) {
    struct Case {
        const char* name;
        void (*arrange)(const Workspace&);
        std::vector<std::string> actions;
        std::vector<std::string> still_links;  // public links the sync keeps
    };
    const Case cases[] = {
        {"a link to a file copied before it",
         [](const Workspace& w) {
             write_file(w.builtin() / "a.txt", "new");
             write_file(w.pub() / "a.txt", "old");
             link("../a.txt", w.builtin() / "b/link");
             link("../a.txt", w.pub() / "b/link");
         },
         {"copy a.txt"},
         {"b/link"}},
        {"a chain of links to a file copied before them",
         [](const Workspace& w) {
             write_file(w.builtin() / "a.txt", "new");
             write_file(w.pub() / "a.txt", "old");
             for (const fs::path& root : {w.builtin(), w.pub()}) {
                 link("../a.txt", root / "b/l1");
                 link("../b/l1", root / "c/l2");
                 link("l2", root / "c/l3");
             }
         },
         {"copy a.txt"},
         {"b/l1", "c/l2", "c/l3"}},
        {"a link to a file copied after it",
         [](const Workspace& w) {
             write_file(w.builtin() / "z.txt", "new");
             write_file(w.pub() / "z.txt", "old");
             link("../z.txt", w.builtin() / "a/link");
             link("../z.txt", w.pub() / "a/link");
         },
         {"copy a/link", "copy z.txt"},
         {}},
        {"a link kept in its turn whose target a later step deletes",
         [](const Workspace& w) {
             write_file(w.builtin() / "a/link", "data");
             link("../z.txt", w.pub() / "a/link");
             write_file(w.pub() / "z.txt", "data");  // extra in public
         },
         {"copy a/link", "delete (extra in public) z.txt"},
         {}},
        {"a link kept in its turn whose target a later step changes",
         [](const Workspace& w) {
             write_file(w.builtin() / "a/link", "old");
             write_file(w.builtin() / "z.txt", "new");
             link("../z.txt", w.pub() / "a/link");
             write_file(w.pub() / "z.txt", "old");
         },
         {"copy a/link", "copy z.txt"},
         {}},
        {"a chain kept in its turn whose end a later step changes",
         [](const Workspace& w) {
             for (const char* rel : {"a/l1", "b/l2"}) write_file(w.builtin() / rel, "old");
             write_file(w.builtin() / "z.txt", "new");
             link("../b/l2", w.pub() / "a/l1");
             link("../z.txt", w.pub() / "b/l2");
             write_file(w.pub() / "z.txt", "old");
         },
         {"copy a/l1", "copy b/l2", "copy z.txt"},
         {}},
        {"a dangling link to a file made before it",
         [](const Workspace& w) {
             write_file(w.builtin() / "a.txt", "new");
             link("../a.txt", w.builtin() / "b/link");
             link("../a.txt", w.pub() / "b/link");
         },
         {"copy a.txt"},
         {"b/link"}},
        {"a link to a file that makes way for a directory before it",
         [](const Workspace& w) {
             write_file(w.builtin() / "x/y", "data");
             link("x/y", w.builtin() / "yy");
             write_file(w.pub() / "x", "a file in the way");
             link("x", w.pub() / "yy");
         },
         {"delete (extra in public) x", "copy x/y", "copy yy"},
         {}},
        {"a link to the descriptor spliced before it",
         [](const Workspace& w) {
             write_file(w.builtin() / "ip.yml", "# builtin\nname: zel\nversion: 2\nhooks: [b]\n");
             write_file(w.pub() / "ip.yml", "# public\nname: zel\nversion: 1\nhooks: [a]\n");
             link("../ip.yml", w.builtin() / "zz/ip.link");
             link("../ip.yml", w.pub() / "zz/ip.link");
         },
         {"splice ip.yml (exempt lines preserved): %P/ip.yml", "copy zz/ip.link"},
         {}},
        {"a public link to a directory that the sync turns into a file",
         [](const Workspace& w) {
             write_file(w.builtin() / "b", "now a file");
             write_file(w.pub() / "b/x", "x");
             link("b", w.pub() / "tob");  // no file of the shared set, until b is one
         },
         {"delete (extra in public) b/x", "copy b", "delete (extra in public) tob"},
         {}},
        {"dangling public links to a file the sync makes",
         [](const Workspace& w) {
             write_file(w.builtin() / "new", "n");
             link("new", w.pub() / "tonew");
             link("tonew", w.pub() / "c2");  // leads nowhere once tonew is gone
             link("nowhere", w.pub() / "dang");
         },
         {"copy new", "delete (extra in public) tonew"},
         {"c2", "dang"}},
        {"a kept link that leads through a link the sync deletes",
         [](const Workspace& w) {
             write_file(w.builtin() / "new", "n");
             write_file(w.builtin() / "zk", "n");
             link("tonew", w.pub() / "zk");
             link("new", w.pub() / "tonew");
         },
         {"copy new", "copy zk", "delete (extra in public) tonew"},
         {}},
        {"an absolute link into the tree by its own path",
         [](const Workspace& w) {
             write_file(w.builtin() / "a.txt", "new");
             write_file(w.pub() / "a.txt", "old");
             link("../a.txt", w.builtin() / "b/abs");
             link((fs::canonical(w.pub()) / "a.txt").string(), w.pub() / "b/abs");
         },
         {"copy a.txt"},
         {"b/abs"}},
        {"an absolute link into the tree whose \"..\" follows a link",
         [](const Workspace& w) {
             // p leads to d/e/x, not d/x: ".." climbs out of where d/l leads.
             for (const fs::path& root : {w.builtin(), w.pub()}) {
                 write_file(root / "d/e/f/keep", "k");
                 link("e/f", root / "d/l");
                 write_file(root / "d/x", "same");
             }
             write_file(w.builtin() / "d/e/x", "new");
             write_file(w.pub() / "d/e/x", "old");
             link("d/e/x", w.builtin() / "p");
             link((fs::canonical(w.pub()) / "d/l/../x").string(), w.pub() / "p");
         },
         {"copy d/e/x"},
         {"p"}},
    };
    const TempDir t;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Workspace w(t.path() / "case");
        c.arrange(w);
        std::vector<std::string> want = c.actions;
        for (std::string& a : want) {
            if (const size_t at = a.find("%P"); at != std::string::npos)
                a.replace(at, 2, w.pub().string());
        }
        const RunResult dry = w.run({"sync", "--dry-run"}, GetParam());
        EXPECT_EQ(dry.status, 0) << dry.err;
        EXPECT_EQ(actions_of(dry.out), want);
        const RunResult real = w.run({"sync"}, GetParam());
        EXPECT_EQ(real.status, 0) << real.err;
        EXPECT_EQ(actions_of(real.out), want);
        for (const std::string& rel : c.still_links)
            EXPECT_TRUE(fs::is_symlink(w.pub() / rel)) << rel;
        const RunResult check = w.run({"check"}, "1");
        EXPECT_EQ(check.status, 0) << check.out;
        fs::remove_all(w.dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, Links, testing::Values("1", "2", "4"));

// What a run printed and left, with the place of its trees taken out so that runs in different
// places compare.
struct Outcome {
    // In the order dry run, sync, check; the History test picks them by index 0, 1 and 2.
    std::vector<RunResult> runs;
    std::map<std::string, std::string> public_tree;
};

// Plays one commit pair from scratch: the newer commit becomes the builtin tree and the older one
// the public tree, which the sync then brings forward.
Outcome play(const std::string& repo, const std::string& old_commit, const std::string& new_commit,
             const fs::path& dir, const std::string& threads) {
    // The same directory serves all ten pairs, and files of the previous pair would count as
    // extras.
    fs::remove_all(dir);
    const Workspace w(dir);
    // tar -C needs its directory to exist, which it does because the Workspace has already written
    // a descriptor there. Where a commit has no ip.yml of its own, that descriptor stays, equal on
    // both sides.
    const auto extract = [&](const std::string& commit, const fs::path& into) {
        const RunResult r = testing_support::run_program(
            "/bin/sh", {"-c", "git -C '" + repo + "' archive " + commit + " | tar -x -C '" +
                                  into.string() + "'"});
        EXPECT_EQ(r.status, 0) << r.err;
    };
    extract(new_commit, w.builtin());
    extract(old_commit, w.pub());
    Outcome outcome;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sync", "--dry-run"}, {"sync"}, {"check"}}) {
        RunResult r = w.run(args, threads);
        for (std::string* text : {&r.out, &r.err}) {
            // Reports name absolute paths, which differ between the "one" and "four" directories.
            // The loop ends because "DIR" does not contain the path it replaces.
            for (size_t at; (at = text->find(dir.string())) != std::string::npos;)
                text->replace(at, dir.string().size(), "DIR");
        }
        outcome.runs.push_back(r);
    }
    outcome.public_tree = gate_tests::snapshot(w.pub());
    return outcome;
}

// Pairs of commits twenty apart of a public HDL repository (test benches linking to shared
// sources, files that become links and back) as builtin and public trees.
TEST(History, CommitPairsOfARealRepositoryGiveOneOutcomeAtEveryThreadCount) {
    const fs::path bundle = REALDATA_DIR "/histories/verilog-pcie.bundle";
    if (!fs::exists(bundle) || !testing_support::have_command("git")) {
        // The histories are not part of the checkout: they come from the shared real-data set
        // that sits beside it (../shared/realdata/histories, a git bundle of a public HDL
        // repository), which CI's machines have.
        std::printf(
            "SKIPPED: %s or git is missing (the commit histories come from the shared "
            "real-data set beside the checkout, ../shared/realdata/histories; put "
            "verilog-pcie.bundle there to run this test)\n",
            bundle.c_str());
        GTEST_SKIP() << "needs " << bundle
                     << " (from the shared real-data set beside the checkout, "
                        "../shared/realdata/histories) and git";
    }
    const TempDir t;
    const std::string repo = (t.path() / "repo").string();
    const RunResult cloned = testing_support::run_program(
        "/bin/sh", {"-c", "git clone -q '" + bundle.string() + "' '" + repo + "'"});
    ASSERT_EQ(cloned.status, 0) << cloned.err;
    const RunResult log = testing_support::run_program(
        "/bin/sh", {"-c", "git -C '" + repo + "' log --first-parent --format=%h"});
    ASSERT_EQ(log.status, 0) << log.err;
    std::vector<std::string> commits;
    for (size_t start = 0, nl; (nl = log.out.find('\n', start)) != std::string::npos;
         start = nl + 1) {
        commits.push_back(log.out.substr(start, nl - start));
    }
    ASSERT_GE(commits.size(), 400u);
    size_t links_kept = 0;
    for (size_t pair = 0; pair < 10; ++pair) {
        const std::string& new_commit = commits[pair * 40];
        const std::string& old_commit = commits[pair * 40 + 20];
        SCOPED_TRACE(old_commit + " -> " + new_commit);
        const Outcome one = play(repo, old_commit, new_commit, t.path() / "one", "1");
        const Outcome four = play(repo, old_commit, new_commit, t.path() / "four", "4");
        for (size_t i = 0; i < one.runs.size(); ++i) {
            EXPECT_EQ(one.runs[i].status, four.runs[i].status);
            EXPECT_EQ(one.runs[i].out, four.runs[i].out);
            EXPECT_EQ(one.runs[i].err, four.runs[i].err);
        }
        EXPECT_EQ(one.public_tree, four.public_tree);
        const std::vector<std::string> dry = actions_of(one.runs[0].out);
        EXPECT_EQ(dry, actions_of(one.runs[1].out));
        EXPECT_FALSE(dry.empty());
        EXPECT_EQ(one.runs[1].status, 0) << one.runs[1].err;
        EXPECT_EQ(one.runs[2].status, 0) << one.runs[2].out;  // a check after the sync: OK
        for (const auto& [rel, kind] : one.public_tree) links_kept += kind == "<link>";
    }
    EXPECT_GT(links_kept, 0u);  // some links of the public trees survive their syncs
}

}  // namespace

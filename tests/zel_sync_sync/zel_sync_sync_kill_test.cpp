// A sync killed at any moment leaves every public file either as it was or as the builtin has
// it, and running sync again finishes the job.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

// Kills running syncs at random moments and checks that the public tree then holds whole old or
// whole new files, temporary ones apart. The test times one full sync on throwaway trees, builds
// the real pair, and reads both into maps before the first kill. Each round spawns a sync, sleeps,
// kills and reaps it, compares the tree with those maps, then puts about half of the files back. A
// last sync and check must succeed with no temporary file left.
extern char** environ;

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

using Contents = std::map<std::string, std::string>;

bool is_temp_name(const std::string& rel) {
    const std::string name = fs::path(rel).filename().string();
    return name.starts_with(".zel_sync-") && name.ends_with(".tmp");
}

// Every regular file below `root` with its content.
Contents read_tree(const fs::path& root) {
    Contents files;
    // Keys are relative to the root, so one key finds the same file in the public and the builtin
    // map.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_regular_file())
            files[it->path().lexically_relative(root).string()] = read_file(it->path());
    }
    return files;
}

// Repeats the tag, then cuts to exactly `size` bytes: a 3-byte tag and size 8 grow to 9 bytes and
// lose one. An empty tag would never fill a nonzero size.
std::string filler(const std::string& tag, size_t size) {
    std::string s;
    s.reserve(size + tag.size());
    while (s.size() < size) s += tag;
    s.resize(size);
    return s;
}

// The parameter is ZEL_SYNC_THREADS: one thread, or several.
class KilledSync : public testing::TestWithParam<const char*> {
  protected:
    TempDir t;
    fs::path sdk = t / "w/sdk";
    fs::path builtin = t / "w/sdk/ip/corvane/zel";
    fs::path pub = t / "w/cvr-zel";
    long probe_us_ = 0;

    // Builtin and public trees that differ almost everywhere: changed files (a few of them
    // large), files missing on the public side and public extras.
    void make_trees(const fs::path& b_root, const fs::path& p_root) {
        write_file(b_root / "ip.yml", "# builtin\nname: zel\nversion: 2-dev\nhooks: [new]\n");
        write_file(p_root / "ip.yml", "# public\nname: zel\nversion: 1\nhooks: [old]\n");
        // For i = 45 the path is d5/s3/f45.sv and the builtin size 512 + 6 * 700 = 4712 bytes; 45
        // divides by 5, so the public side lacks it, and by 9, so extra/d5/s3/f45.sv exists there.
        // The six 2 MiB files are multiples of 5 too, so the first sync has to create them.
        for (int i = 0; i < 3000; ++i) {
            std::string rel = "d";
            rel.append(std::to_string(i % 40)).append("/s").append(std::to_string(i % 7));
            rel.append("/f").append(std::to_string(i)).append(".sv");
            const size_t size = i % 500 == 0 ? (size_t{2} << 20) : 512 + size_t(i % 13) * 700;
            write_file(b_root / rel, filler("new " + rel + "\n", size));
            if (i % 5 != 0) write_file(p_root / rel, filler("old " + rel + "\n", size / 2 + 1));
            if (i % 9 == 0) write_file(p_root / ("extra/" + rel), "extra");
        }
    }

    // Returns while the sync is still running, unlike run(), so the caller can kill it and must
    // reap it.
    pid_t start_sync() const {
        const std::string program = ZEL_SYNC_PROGRAM;
        std::vector<std::string> env_s;
        // Inherited values of the three variables are dropped first; a second entry of the same
        // name could otherwise win over the one added below.
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (!kv.starts_with("CVR_SDK_ROOT=") && !kv.starts_with("CVR_ZEL_PUBLIC_ROOT=") &&
                !kv.starts_with("ZEL_SYNC_THREADS="))
                env_s.push_back(kv);
        }
        env_s.push_back(std::string("ZEL_SYNC_THREADS=") + GetParam());
        env_s.push_back("CVR_SDK_ROOT=" + sdk.string());
        env_s.push_back("CVR_ZEL_PUBLIC_ROOT=" + pub.string());
        std::vector<char*> env_p;
        env_p.reserve(env_s.size() + 1);
        // These pointers lead into the strings of env_s, which must not grow or change until the
        // spawn has returned.
        for (auto& e : env_s) env_p.push_back(e.data());
        env_p.push_back(nullptr);
        std::string arg0 = program, arg1 = "sync";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env_p.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        return pid;
    }

    testing_support::RunResult run(const std::string& cmd) const {
        testing_support::RunOptions o;
        o.env["CVR_SDK_ROOT"] = sdk.string();
        o.env["CVR_ZEL_PUBLIC_ROOT"] = pub.string();
        o.env["ZEL_SYNC_THREADS"] = GetParam();
        return testing_support::run_program(ZEL_SYNC_PROGRAM, {cmd}, o);
    }
};

TEST_P(KilledSync, EveryFileIsOldOrNewAndTheNextSyncFinishes) {
    // How long an uninterrupted sync of such trees takes here, to spread the kills over it.
    {
        make_trees(t / "probe/sdk/ip/corvane/zel", t / "probe/cvr-zel");
        testing_support::RunOptions o;
        o.env["CVR_SDK_ROOT"] = (t / "probe/sdk").string();
        o.env["CVR_ZEL_PUBLIC_ROOT"] = (t / "probe/cvr-zel").string();
        o.env["ZEL_SYNC_THREADS"] = GetParam();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(testing_support::run_program(ZEL_SYNC_PROGRAM, {"sync"}, o).status, 0);
        const auto full = std::chrono::steady_clock::now() - start;
        fs::remove_all(t / "probe");
        probe_us_ = std::chrono::duration_cast<std::chrono::microseconds>(full).count();
    }
    make_trees(builtin, pub);
    write_file(sdk / "sdk/cli/README", "marker");
    const Contents old_files = read_tree(pub);
    const Contents new_files = read_tree(builtin);
    const std::string old_yml = old_files.at("ip.yml");
    // The splice keeps the public header and version and takes the builtin hooks, so a finished
    // ip.yml equals neither tree's file and needs its own comparison.
    const std::string spliced_yml = "# public\nname: zel\nversion: 1\nhooks: [new]\n";

    std::mt19937 rng(20261222);
    int interrupted = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t pid = start_sync();
        // This must stop a failed spawn: its pid of -1 would make kill() signal every process the
        // user may signal.
        ASSERT_GT(pid, 0);
        // From a twentieth to two thirds of the measured time: a probe of 600 ms gives delays of
        // 30 to 400 ms.
        std::uniform_int_distribution<long> delay(probe_us_ / 20, probe_us_ * 2 / 3);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Waiting ensures that the process has ended before the tree is read. A sync that finished
        // before the kill reports a normal exit and is not counted as interrupted.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) ++interrupted;

        size_t temps = 0;
        for (const auto& [rel, content] : read_tree(pub)) {
            SCOPED_TRACE(rel);
            if (is_temp_name(rel)) {
                ++temps;
                continue;
            }
            if (rel == "ip.yml") {
                EXPECT_TRUE(content == old_yml || content == spliced_yml);
                continue;
            }
            const auto was = old_files.find(rel);
            const auto want = new_files.find(rel);
            // A public extra can match only its old content, and a file that began absent only the
            // builtin's; a half-written copy matches neither.
            const bool is_old = was != old_files.end() && was->second == content;
            const bool is_new = want != new_files.end() && want->second == content;
            EXPECT_TRUE(is_old || is_new) << "a file that is neither its old nor its new content";
        }
        // Each killed run leaves at most the one temporary file it was writing; the next run
        // that gets as far as its deletions removes them.
        EXPECT_LE(temps, static_cast<size_t>(round + 1));

        // Give half of the files their old state back (old content, or absent), so that every
        // run has copies to make and the next kill can land in one.
        std::bernoulli_distribution revert(0.5);
        // This also brings back extras that the sync deleted and an ip.yml it had spliced.
        for (const auto& [rel, content] : old_files) {
            if (revert(rng)) write_file(pub / rel, content);
        }
        // Files that only the builtin tree had go back to being absent; removing one that was
        // never copied does nothing.
        for (const auto& [rel, content] : new_files) {
            if (!old_files.contains(rel) && revert(rng)) fs::remove(pub / rel);
        }
    }
    EXPECT_GT(interrupted, 0) << "no kill landed during a sync; the invariant was not exercised";

    const auto final_sync = run("sync");
    EXPECT_EQ(final_sync.status, 0) << final_sync.err;
    const auto check = run("check");
    EXPECT_EQ(check.status, 0) << check.out;
    for (const auto& [rel, content] : read_tree(pub)) {
        EXPECT_FALSE(is_temp_name(rel)) << rel;
    }
}

// Each thread count gets its own fixture, and so its own directory, probe time and rounds.
INSTANTIATE_TEST_SUITE_P(Threads, KilledSync, testing::Values("1", "4"));

}  // namespace

// SIGINT and SIGTERM during a run: at once before the writes, between two steps during them; the
// progress line erased, no temporary file left, the signal passed on. Each run is made in a
// child process, which the signal ends; the signal is raised from the run's own progress count,
// so it comes at one known step whatever the number of threads.
#include "sdk/cli/zel_sync/interrupt.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/progress.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace zs = sdk::cli::zel_sync;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Passes everything on to the display and raises `sig` once the `at`-th item of the stage
// `verb` is done.
class RaiseAt final : public zs::Progress {
  public:
    RaiseAt(zs::Progress& display, std::string verb, size_t at, int sig)
        : display_(display), verb_(std::move(verb)), at_(at), sig_(sig) {}
    void begin(std::string_view verb, size_t total) noexcept override {
        counting_ = verb == verb_;
        done_ = 0;
        display_.begin(verb, total);
    }
    void step() noexcept override {
        display_.step();
        if (counting_ && ++done_ == at_) ::raise(sig_);
    }
    void end() noexcept override { display_.end(); }

  private:
    zs::Progress& display_;
    std::string verb_;
    size_t at_;
    int sig_;
    bool counting_ = false;
    size_t done_ = 0;
};

// What a child run left: how it ended and what reached its terminal.
struct Ended {
    int signal = 0;  // the signal that ended it; 0 when it exited
    int status = 0;  // its exit status otherwise
    std::string terminal;
};

// Runs `body` in a child process whose progress line goes to a pseudo-terminal of 60 columns,
// drawn from the first item on.
Ended in_child(const std::function<void(zs::Progress&)>& body) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 60;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        ::setenv("ZEL_SYNC_PROGRESS_DELAY", "0", 1);
        {
            zs::detail::ProgressDisplay display(slave);
            body(display);
        }
        ::_exit(0);
    }
    ::close(slave);
    Ended ended;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            ended.terminal.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;  // EIO once the child is gone
        }
    }
    ::close(master);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(wstatus)) ended.signal = WTERMSIG(wstatus);
    if (WIFEXITED(wstatus)) ended.status = WEXITSTATUS(wstatus);
    return ended;
}

// The run as the command line makes it: the handlers in place, the display gone (and its line
// erased) before the signal is passed on. Exits 10 when the run was not interrupted.
void as_the_command_line(const std::function<void()>& run) {
    zs::detail::InterruptHandling interrupts;
    try {
        run();
    } catch (const zs::detail::Interrupted& stop) {
        (void)interrupts.pass_on(stop);
        ::_exit(11);  // the signal did not end the process
    }
    ::_exit(10);
}

// What the terminal shows at the end: what the last "\r" left, trailing blanks dropped (a
// run's line never holds a "\n").
std::string last_line(const std::string& terminal) {
    std::string line;
    size_t col = 0;
    for (const char c : terminal) {
        if (c == '\r') {
            col = 0;
            continue;
        }
        if (line.size() <= col) line.resize(col + 1, ' ');
        line[col++] = c;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// Every ".zel_sync-*.tmp" below `root`.
std::vector<std::string> temporary_files(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".zel_sync-")) found.push_back(name);
    }
    return found;
}

constexpr int FILES = 40;

class Interrupt : public testing::Test {
  protected:
    // FILES builtin files that the public tree lacks, one public extra, and FILES files on both
    // sides for a check to compare.
    void SetUp() override {
        write_file(builtin / "ip.yml", "name: zel\n");
        write_file(pub / "ip.yml", "name: zel\n");
        for (int i = 0; i < FILES; ++i) {
            write_file(builtin / rel(i), "module f" + std::to_string(i) + "; endmodule\n");
            write_file(builtin / ("same/" + std::to_string(100 + i)), "same");
            write_file(pub / ("same/" + std::to_string(100 + i)), "same");
        }
        write_file(pub / "zz_extra.sv", "public only");
    }
    static std::string rel(int i) { return "hdl/f" + std::to_string(100 + i) + ".sv"; }
    int copied() const {
        int n = 0;
        for (int i = 0; i < FILES; ++i) {
            if (!fs::exists(pub / rel(i))) continue;
            EXPECT_EQ(read_file(pub / rel(i)), read_file(builtin / rel(i)));
            ++n;
            EXPECT_EQ(n, i + 1) << "copies are made in log order";
        }
        return n;
    }

    TempDir tmp;
    fs::path builtin = tmp / "sdk/ip/corvane/zel";
    fs::path pub = tmp / "cvr-zel";
};

// During the writes the signal ends the run at the next step: the copies before it are made,
// none after, nothing else is written, and the signal then ends the process.
TEST_F(Interrupt, DuringTheWritesTheRunEndsBetweenTwoSteps) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        fs::remove_all(pub / "hdl");
        write_file(pub / "zz_extra.sv", "public only");
        const Ended ended = in_child([&](zs::Progress& display) {
            RaiseAt raise(display, "copied", 7, sig);
            as_the_command_line(
                [&] { (void)zs::sync_actions(builtin, pub, {.progress = &raise}); });
        });
        EXPECT_EQ(ended.signal, sig) << "exit status " << ended.status;
        EXPECT_NE(ended.terminal.find("copied 1 of 40 files"), std::string::npos) << ended.terminal;
        EXPECT_EQ(last_line(ended.terminal), "") << ended.terminal;
        EXPECT_EQ(copied(), 7);
        EXPECT_TRUE(fs::exists(pub / "zz_extra.sv"));
        EXPECT_EQ(temporary_files(pub), std::vector<std::string>{});
        // The lock went with the run: a sync now finishes the job.
        EXPECT_EQ(zs::sync_trees(builtin, pub).size(), size_t{FILES - 7 + 1});
        EXPECT_EQ(zs::compare_trees(builtin, pub), std::vector<zs::Drift>{});
    }
}

// Before the writes (a check, a sync's comparisons) nothing is to be undone: the process ends by
// the signal there and then, its progress line erased, nothing written.
TEST_F(Interrupt, BeforeTheWritesTheProcessEndsAtOnce) {
    write_file(pub / "same/110", "other bytes");  // so that the sync compares, then copies
    const struct {
        const char* name;
        int sig;
        std::function<void(zs::Progress&)> run;
    } cases[] = {
        {"check", SIGINT,
         [&](zs::Progress& p) { (void)zs::compare_trees(builtin, pub, {.progress = &p}); }},
        {"sync", SIGTERM,
         [&](zs::Progress& p) { (void)zs::sync_actions(builtin, pub, {.progress = &p}); }},
        {"dry run", SIGINT,
         [&](zs::Progress& p) {
             (void)zs::sync_actions(builtin, pub, {.dry_run = true, .progress = &p});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ended ended = in_child([&](zs::Progress& display) {
            RaiseAt raise(display, "compared", 3, c.sig);
            as_the_command_line([&] { c.run(raise); });
        });
        EXPECT_EQ(ended.signal, c.sig) << "exit status " << ended.status;
        EXPECT_EQ(ended.terminal.rfind("\rzel_sync: compared 1 of ", 0), 0u) << ended.terminal;
        EXPECT_EQ(last_line(ended.terminal), "") << ended.terminal;
        EXPECT_EQ(copied(), 0);
        EXPECT_EQ(read_file(pub / "same/110"), "other bytes");
    }
    EXPECT_EQ(temporary_files(pub), std::vector<std::string>{});
}

// A signal the process was started ignoring (nohup, a background job of a script) stays
// ignored: the run goes on to its end.
TEST_F(Interrupt, AnIgnoredSignalStaysIgnored) {
    const Ended ended = in_child([&](zs::Progress& display) {
        ::signal(SIGINT, SIG_IGN);
        RaiseAt raise(display, "copied", 7, SIGINT);
        zs::detail::InterruptHandling interrupts;
        (void)zs::sync_actions(builtin, pub, {.progress = &raise});
        ::_exit(0);
    });
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(copied(), FILES);
}

}  // namespace

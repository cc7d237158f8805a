// The progress line on a pseudo-terminal whose width the test sets and changes between draws.
#include "sdk/cli/zel_sync/progress.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/scoped_env.hpp"

namespace zs = sdk::cli::zel_sync;

namespace {

class Terminal {
  public:
    explicit Terminal(unsigned short columns) {
        termios raw{};
        ::cfmakeraw(&raw);
        const winsize size = {24, columns, 0, 0};
        if (::openpty(&master_, &slave_, nullptr, &raw, &size) != 0) ADD_FAILURE() << "no pty";
    }
    ~Terminal() {
        ::close(master_);
        ::close(slave_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    [[nodiscard]] int slave() const { return slave_; }
    void resize(unsigned short columns) const {
        const winsize size = {24, columns, 0, 0};
        EXPECT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    }
    // The next `count` bytes that reached the terminal (fewer when none come for 10 seconds).
    [[nodiscard]] std::string read(size_t count) const {
        std::string got;
        char buffer[256];
        while (got.size() < count) {
            pollfd p = {master_, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) break;
            const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
};

// Drawn and erased at the width the terminal has at that moment, one column to spare.
TEST(ProgressDisplay, FollowsTheTerminalsWidth) {
    const testing_support::ScopedEnv env({{"ZEL_SYNC_PROGRESS_DELAY", "0"}});
    const Terminal terminal(60);
    zs::detail::ProgressDisplay display(terminal.slave());
    const std::string wide = "\rzel_sync: compared 1 of 20000 files";
    display.begin("compared", 20000);
    display.step();
    EXPECT_EQ(terminal.read(wide.size()), wide);
    terminal.resize(20);
    display.end();
    const std::string erased = "\r" + std::string(19, ' ') + "\r";
    EXPECT_EQ(terminal.read(erased.size()), erased);

    terminal.resize(12);
    display.begin("copied", 3);
    display.step();
    EXPECT_EQ(terminal.read(12), "\rcopied 1 of");
    display.end();
    EXPECT_EQ(terminal.read(13), "\r" + std::string(11, ' ') + "\r");
}

}  // namespace

// SIGINT and SIGTERM during a run of the command line.
#include "sdk/cli/zel_sync/interrupt.hpp"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace sdk::cli::zel_sync::detail {
namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM};

// The signal recorded during writes (0: none), the number of runs now writing, what each signal
// did before the handlers were put in, and the progress line.
std::atomic<int> pending{0};
std::atomic<int> writing{0};
struct sigaction previous[2];
std::atomic<int> line_fd{-1};
std::atomic<size_t> line_width{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free,
              "a signal handler may touch only lock-free atomics");

int index_of(int sig) noexcept { return sig == SIGINT ? 0 : 1; }

// Blanks out the progress line with write(2) alone, as far as the terminal is wide now.
void erase_line() noexcept {
    const int fd = line_fd.load();
    size_t width = line_width.exchange(0);
    if (fd < 0 || width == 0) return;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && width >= size.ws_col)
        width = size.ws_col - 1u;
    char blanks[256];
    for (char& c : blanks) c = ' ';
    (void)!::write(fd, "\r", 1);
    while (width > 0) {
        const size_t n = width < sizeof blanks ? width : sizeof blanks;
        const ssize_t done = ::write(fd, blanks, n);
        if (done <= 0 && errno != EINTR) break;
        if (done > 0) width -= static_cast<size_t>(done);
    }
    (void)!::write(fd, "\r", 1);
}

void on_signal(int sig) {
    const int saved = errno;
    if (writing.load() > 0) {
        int none = 0;
        pending.compare_exchange_strong(none, sig);
        errno = saved;
        return;
    }
    // Nothing to undo: end by the signal as soon as this handler returns, as if there had been
    // none (a caller's own handler, if it had one, runs instead).
    erase_line();
    ::sigaction(sig, &previous[index_of(sig)], nullptr);
    ::raise(sig);
    errno = saved;
}

}  // namespace

InterruptHandling::InterruptHandling() noexcept {
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int sig : SIGNALS) sigaddset(&action.sa_mask, sig);
    pending.store(0);
    for (const int sig : SIGNALS) {
        struct sigaction& before = previous[index_of(sig)];
        if (::sigaction(sig, nullptr, &before) != 0) before.sa_handler = SIG_DFL;
    }
    for (const int sig : SIGNALS) {
        if (previous[index_of(sig)].sa_handler != SIG_IGN) ::sigaction(sig, &action, nullptr);
    }
}

InterruptHandling::~InterruptHandling() { restore(); }

void InterruptHandling::restore() noexcept {
    if (restored_) return;
    restored_ = true;
    for (const int sig : SIGNALS) ::sigaction(sig, &previous[index_of(sig)], nullptr);
}

int InterruptHandling::pass_on(const Interrupted& stop) noexcept {
    restore();
    pending.store(0);
    ::raise(stop.signal);
    return 128 + stop.signal;
}

WritesUnderway::WritesUnderway() noexcept { writing.fetch_add(1); }

WritesUnderway::~WritesUnderway() { writing.fetch_sub(1); }

void stop_if_interrupted() {
    if (const int sig = pending.load(std::memory_order_relaxed); sig != 0) throw Interrupted{sig};
}

void note_progress_line(int fd, size_t width) noexcept {
    line_fd.store(fd);
    line_width.store(width);
}

}  // namespace sdk::cli::zel_sync::detail

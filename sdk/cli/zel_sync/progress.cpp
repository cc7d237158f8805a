// The progress line of a long check or sync on a terminal.
#include "sdk/cli/zel_sync/progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

#include "sdk/cli/zel_sync/interrupt.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

using Clock = std::chrono::steady_clock;

// How often the line is rewritten at most: often enough to look alive, rarely enough that the
// terminal costs nothing.
constexpr auto REDRAW = std::chrono::milliseconds(100);

// The line's start, which a narrow terminal goes without.
constexpr std::string_view PREFIX = "zel_sync: ";

// The width of a terminal that does not say.
constexpr size_t DEFAULT_COLUMNS = 80;

Clock::duration delay() {
    const char* value = std::getenv(std::string(PROGRESS_DELAY_ENV).c_str());
    if (value != nullptr && *value != '\0') {
        double seconds = 0;
        const char* end = value + std::char_traits<char>::length(value);
        const auto [at, error] = std::from_chars(value, end, seconds);
        if (error == std::errc() && at == end && seconds >= 0 && seconds <= 86400) {
            return std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(seconds));
        }
    }
    return std::chrono::seconds(1);
}

}  // namespace

ProgressDisplay::ProgressDisplay(int fd) noexcept : fd_(fd), first_draw_(Clock::now()) {
    try {
        first_draw_ += delay();
    } catch (...) {
        first_draw_ += std::chrono::seconds(1);
    }
}

ProgressDisplay::~ProgressDisplay() { end(); }

bool ProgressDisplay::wanted(int fd) noexcept {
    if (::isatty(fd) != 1) return false;
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

void ProgressDisplay::begin(std::string_view verb, size_t total) noexcept {
    try {
        verb_.assign(verb);
    } catch (...) {
        return;  // no line then
    }
    total_ = total;
    done_ = 0;
    next_draw_ = first_draw_;
}

void ProgressDisplay::end() noexcept {
    next_draw_ = Clock::time_point::max();
    if (shown_width_ == 0) return;
    try {
        write("\r" + std::string(std::min(shown_width_, room()), ' ') + "\r");
    } catch (...) {
    }
    shown_width_ = 0;
    note_progress_line(fd_, 0);
}

size_t ProgressDisplay::room() const noexcept {
    winsize size{};
    const size_t columns =
        ::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : DEFAULT_COLUMNS;
    return columns - 1;
}

void ProgressDisplay::draw() noexcept {
    try {
        const size_t room = this->room();
        std::string line = std::string(PREFIX) + verb_ + " " + std::to_string(done_) + " of " +
                           std::to_string(total_) + " files";
        // Narrow terminals lose the program's name first, then the end of the line.
        if (line.size() > room) line.erase(0, PREFIX.size());
        if (line.size() > room) line.resize(room);
        const size_t width = line.size();
        // Blanks over what a longer line before left.
        const size_t covered = std::min(shown_width_, room);
        if (width < covered) line.append(covered - width, ' ');
        // Known before it is written: a signal that ends the run at once erases it.
        note_progress_line(fd_, std::max(shown_width_, width));
        write("\r" + line);
        if (fd_ >= 0) shown_width_ = std::max(shown_width_, width);
    } catch (...) {
    }
    next_draw_ = Clock::now() + REDRAW;
}

// One write(2): a terminal that fails a write (hung up) gets no further line.
void ProgressDisplay::write(const std::string& text) noexcept {
    size_t done = 0;
    while (fd_ >= 0 && done < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            fd_ = -1;
            shown_width_ = 0;
            note_progress_line(-1, 0);
        }
    }
}

}  // namespace sdk::cli::zel_sync::detail

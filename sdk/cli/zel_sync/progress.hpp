#pragma once
// A sign of life on the terminal for a long check or sync: once a run has gone on for a second,
// one line on standard error that says how many files it has compared or copied of how many,
// rewritten in place ("\r") as it goes on and erased (overwritten with blanks) whenever the
// stage that counts ends, so that nothing else printed (a warning, a failure, the report) ever
// shares a line with it. It is never wider than the terminal is at each redraw (it would wrap,
// and "\r" could no longer reach its first part), and a signal that ends the run erases it
// too (interrupt.hpp).
//
// The command line puts up the display, and only when standard error is a terminal and TERM is
// set and not "dumb": a pipe, a log file or a JSON report never gets a progress line. It reaches
// the stages as the options' Progress, and they count their items where they take each result
// on the calling thread (side_by_side()'s take); without one such a count costs the test of a
// pointer.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "sdk/cli/zel_sync.hpp"

namespace sdk::cli::zel_sync::detail {

// The environment variable that sets, in seconds, how long a run goes before its progress line
// appears (a decimal number from 0 up; anything else means the default of one second).
inline constexpr std::string_view PROGRESS_DELAY_ENV = "ZEL_SYNC_PROGRESS_DELAY";

// The progress line of one run of the command line on the terminal `fd`.
class ProgressDisplay final : public Progress {
  public:
    explicit ProgressDisplay(int fd) noexcept;
    ~ProgressDisplay() override;
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // True when `fd` is a terminal and TERM is set and not "dumb".
    [[nodiscard]] static bool wanted(int fd) noexcept;

    // A stage of `total` items begins: "<verb> <n> of <total> files".
    void begin(std::string_view verb, size_t total) noexcept override;
    // One more item of the stage is done.
    void step() noexcept override {
        ++done_;
        if (std::chrono::steady_clock::now() >= next_draw_) draw();
    }
    // The stage ends: its line, if shown, is erased.
    void end() noexcept override;

  private:
    void draw() noexcept;
    // The columns the line may take: one less than the terminal has now (asked at every
    // redraw, so a resized terminal is followed), since a line that reaches the last column
    // moves the cursor to the next line on some terminals, where "\r" no longer returns to it.
    [[nodiscard]] size_t room() const noexcept;
    void write(const std::string& text) noexcept;

    int fd_;
    std::string verb_;
    size_t total_ = 0;
    size_t done_ = 0;
    size_t shown_width_ = 0;  // of the line on the terminal, 0 when none is
    std::chrono::steady_clock::time_point first_draw_;
    std::chrono::steady_clock::time_point next_draw_ = std::chrono::steady_clock::time_point::max();
};

// The count of one stage, told to `progress` when there is one: begun here, ended when this
// goes.
class ProgressCount {
  public:
    ProgressCount(Progress* progress, std::string_view verb, size_t total) noexcept
        : progress_(progress) {
        if (progress_ != nullptr) progress_->begin(verb, total);
    }
    ~ProgressCount() {
        if (progress_ != nullptr) progress_->end();
    }
    ProgressCount(const ProgressCount&) = delete;
    ProgressCount& operator=(const ProgressCount&) = delete;

    void step() noexcept {
        if (progress_ != nullptr) progress_->step();
    }

  private:
    Progress* progress_;
};

}  // namespace sdk::cli::zel_sync::detail

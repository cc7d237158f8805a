#pragma once
// How a run of the command line ends when SIGINT (Ctrl-C) or SIGTERM comes: at once, or, while
// a sync is writing, at the next step, so that it always ends as cleanly as a failure does: no
// temporary file left below the public tree, the lock released, the progress line erased. Then
// the signal is passed on, so the program ends by it as any program interrupted does (a shell
// sees the signal, not an exit status).
//
// Before a sync's writes there is nothing to undo: the handler erases the progress line with
// write(2) and ends the process by the signal there and then (the kernel releases the lock with
// the process). During the writes it only records the signal; the writer's loop asks
// stop_if_interrupted() before each step, which throws Interrupted, and the unwinding removes
// the temporary file of a write under way and lets go of every staged copy.
//
// This is the one piece of the gate that a signal handler can reach, and so the one place with
// state of the process's own: the signal recorded, whether writes are under way, and the
// progress line on the terminal (its descriptor and width), which ProgressDisplay keeps up to
// date here.

#include <cstddef>

namespace sdk::cli::zel_sync::detail {

// What stop_if_interrupted() throws. Deliberately no std::exception: nothing on the way up that
// reports failures takes it for one; the command line passes the signal on.
struct Interrupted {
    int signal;
};

// SIGINT and SIGTERM handled as above for as long as this lives (the command line's run); a
// signal that the process was started ignoring (nohup, a background job) stays ignored.
class InterruptHandling {
  public:
    InterruptHandling() noexcept;
    ~InterruptHandling();
    InterruptHandling(const InterruptHandling&) = delete;
    InterruptHandling& operator=(const InterruptHandling&) = delete;

    // Puts back what the signals did before and raises `stop.signal` again, which ends the
    // process unless the caller of the command line handles it; then 128 + the signal.
    [[nodiscard]] int pass_on(const Interrupted& stop) noexcept;

  private:
    void restore() noexcept;
    bool restored_ = false;
};

// While one lives, a sync is writing: a signal is recorded and ends the run at the next step.
class WritesUnderway {
  public:
    WritesUnderway() noexcept;
    ~WritesUnderway();
    WritesUnderway(const WritesUnderway&) = delete;
    WritesUnderway& operator=(const WritesUnderway&) = delete;
};

// Throws Interrupted when a signal came while writes were under way. One atomic load.
void stop_if_interrupted();

// The progress line now on the terminal `fd`: `width` columns of it hold text (0: none), which
// a signal that ends the run at once blanks out.
void note_progress_line(int fd, size_t width) noexcept;

}  // namespace sdk::cli::zel_sync::detail

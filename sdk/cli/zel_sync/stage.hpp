#pragma once
// Copies made ahead of their turn, so that the files of a sync can be copied side by side while
// they are still put in place one by one, in the order of the action log.
//
// A staged copy is a complete file (content, permission bits, times, extended attributes) that
// has no name yet: an unnamed file (O_TMPFILE) made in the very directory it will replace a file
// in, so that it takes that directory's group (setgid) and default ACL exactly as a copy made in
// its turn does. Only when its turn comes is it linked under a temporary name there and renamed
// over the destination. Until then nothing in the public tree refers to it: dropping it (a
// failure earlier in the log, a killed run) leaves no trace.
//
// The space that staged copies hold ahead of their turn is bounded (StageBudget), so a sync on
// threads never needs much more room on the public file system than one on a single thread.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/reader.hpp"

namespace sdk::cli::zel_sync::detail {

// The bytes that staged copies may hold at once.
class StageBudget {
  public:
    explicit StageBudget(std::uint64_t limit) : limit_(limit) {}
    // Takes `bytes` when they fit; false (nothing taken) otherwise.
    [[nodiscard]] bool take(std::uint64_t bytes) noexcept;
    void give_back(std::uint64_t bytes) noexcept { held_.fetch_sub(bytes); }

  private:
    std::uint64_t limit_;
    std::atomic<std::uint64_t> held_{0};
};

class StagedCopy {
  public:
    // Copies `source` into an unnamed file in the directory `dir_fd`, its size taken from
    // `budget` (given back when the copy is put in place or dropped). Throws when that cannot
    // be done (no room in the budget: EAGAIN; no O_TMPFILE there, no space, a read that fails
    // ...): the caller then copies the file in its turn, which meets the same failure if it
    // lasts.
    StagedCopy(int dir_fd, const SourceFile& source, bool& try_reflink, StageBudget& budget);

    // The directory the copy was made in.
    [[nodiscard]] const DirId& anchor() const noexcept { return anchor_; }

    // The unnamed file, for the writer to give it its name (PublicTree::put_staged): the writer
    // alone changes the public tree. The reservation stays with this copy until it goes.
    [[nodiscard]] Fd release_file() noexcept;

  private:
    // The bytes taken from a budget, given back when the copy goes (after its file is closed:
    // declared before it).
    class Reservation {
      public:
        Reservation(StageBudget& budget, std::uint64_t bytes);
        Reservation(Reservation&& other) noexcept
            : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}
        Reservation& operator=(Reservation&& other) noexcept {
            if (this != &other) {
                if (budget_ != nullptr) budget_->give_back(bytes_);
                budget_ = std::exchange(other.budget_, nullptr);
                bytes_ = other.bytes_;
            }
            return *this;
        }
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation() {
            if (budget_ != nullptr) budget_->give_back(bytes_);
        }

      private:
        StageBudget* budget_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    Reservation reservation_;
    Fd fd_;  // an unnamed file: gone, and its space free, once it is closed
    DirId anchor_;
};

}  // namespace sdk::cli::zel_sync::detail

/*
 * Charges a staged copy to a shared byte budget first, then opens its unnamed file, notes the
 * directory's identity and fills the file from the source.
 */
#include "sdk/cli/zel_sync/stage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "sdk/cli/zel_sync/copy.hpp"
#include "support/failures.hpp"
#include "support/fd.hpp"

namespace sdk::cli::zel_sync::detail {

bool StageBudget::take(std::uint64_t bytes) noexcept {
    std::uint64_t held = held_.load();
    // A failed exchange reloads `held`, so the limit is checked again against what other threads
    // have taken meanwhile.
    do {
        // Subtracting avoids the overflow `held + bytes` could have; the first test keeps the
        // subtraction from wrapping. With limit 100 and 70 held, 30 fits, 31 does not.
        if (bytes > limit_ || held > limit_ - bytes) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes));
    return true;
}

namespace {

// What a staged copy counts against the budget: its size, and at least a block, so that many
// small files count too.
std::uint64_t cost_of(const SourceFile& source) {
    const auto size = static_cast<std::uint64_t>(source.status.st_size);
    return size < 4096 ? 4096 : size;
}

}  // namespace

StagedCopy::Reservation::Reservation(StageBudget& budget, std::uint64_t bytes)
    : budget_(&budget), bytes_(bytes) {
    if (!budget.take(bytes)) {
        budget_ = nullptr;
        support::throw_os_error(EAGAIN, "no room in the budget of staged copies");
    }
}

// A throw in the body destroys the members already built: the file is closed, then its bytes are
// given back.
StagedCopy::StagedCopy(int dir_fd, const SourceFile& source, bool& try_reflink, StageBudget& budget)
    : reservation_(budget, cost_of(source)),
      fd_(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)) {
    struct stat dir_status {};
    if (!fd_.valid() || ::fstat(dir_fd, &dir_status) != 0)
        support::throw_os_error(errno, "stage a copy of " + source.shown());
    anchor_ = {dir_status.st_dev, dir_status.st_ino};
    copy_file(source, fd_.get(), "a staged copy", try_reflink);
}

Fd StagedCopy::release_file() noexcept { return std::move(fd_); }

}  // namespace sdk::cli::zel_sync::detail

#include "sdk/cli/zel_sync/stage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "sdk/cli/zel_sync/copy.hpp"
#include "support/failures.hpp"
#include "support/fd.hpp"
#include "support/temp_file.hpp"

namespace sdk::cli::zel_sync::detail {

bool StageBudget::take(std::uint64_t bytes) noexcept {
    std::uint64_t held = held_.load();
    do {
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

StagedCopy::StagedCopy(int dir_fd, const SourceFile& source, bool& try_reflink, StageBudget& budget)
    : reservation_(budget, cost_of(source)),
      fd_(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)) {
    struct stat dir_status {};
    if (!fd_.valid() || ::fstat(dir_fd, &dir_status) != 0)
        support::throw_os_error(errno, "stage a copy of " + source.shown());
    anchor_ = {dir_status.st_dev, dir_status.st_ino};
    copy_file(source, fd_.get(), "a staged copy", try_reflink);
}

namespace {

// Whether linkat(AT_EMPTY_PATH) works here: it needs a capability on kernels before 6.10, and
// there the /proc link of the descriptor serves instead.
std::atomic<bool> empty_path_works{true};

// Gives the unnamed file `fd` the name `name` in the directory `dir_fd`; -1 with errno set
// (EEXIST when the name is taken).
int link_unnamed(int fd, int dir_fd, const char* name) {
    if (empty_path_works.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
        empty_path_works.store(false, std::memory_order_relaxed);
    }
    return ::linkat(AT_FDCWD, support::descriptor_path(fd).c_str(), dir_fd, name,
                    AT_SYMLINK_FOLLOW);
}

}  // namespace

bool StagedCopy::commit(int dir_fd, const std::string& name, bool nothing_there) {
    // Where nothing stands yet, the complete file takes its name at once: no reader can see a
    // part of it, and one directory change is saved.
    if (nothing_there) {
        if (link_unnamed(fd_.get(), dir_fd, name.c_str()) == 0) {
            if (::close(fd_.release()) == 0) return true;
            ::unlinkat(dir_fd, name.c_str(), 0);  // ours, made a moment ago
            return false;
        }
        if (errno != EEXIST) return false;
    }
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = support::temp_name(TEMP_PREFIX, TEMP_SUFFIX);
        if (link_unnamed(fd_.get(), dir_fd, temp.c_str()) == 0) break;
        if (errno != EEXIST || attempt == 100) return false;
    }
    if (::close(fd_.release()) != 0 ||
        ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace sdk::cli::zel_sync::detail

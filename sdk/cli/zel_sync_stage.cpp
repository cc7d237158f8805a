/*
 * Fills an unnamed file with a full copy of a source, then publishes it in two steps: a link under
 * a temporary name and a rename over the destination. Failures while copying throw, but commit
 * reports its own by returning false. Once linked, the descriptor is closed, so a copy can be
 * committed only once.
 */
#include "sdk/cli/zel_sync_stage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sdk/cli/zel_sync_copy.hpp"
#include "support/failures.hpp"
#include "support/temp_file.hpp"

namespace sdk::cli::zel_sync::detail {
StagedCopy::StagedCopy(int dir_fd, const SourceFile& source, bool& try_reflink)
    : fd_(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)) {
    if (!fd_.valid()) support::throw_os_error(errno, "stage a copy of " + source.shown());
    const std::string shown = "a staged copy";
    copy_content(source, fd_.get(), shown, try_reflink);
    // Mode and times come after the content, since writing can clear set-id bits and updates the
    // modification time.
    if (::fchmod(fd_.get(), source.status.st_mode & 07777) != 0)
        support::throw_os_error(errno, "set permissions of " + shown);
    const struct timespec times[2] = {source.status.st_atim, source.status.st_mtim};
    if (::futimens(fd_.get(), times) != 0) support::throw_os_error(errno, "set times of " + shown);
    copy_xattrs(source, fd_.get(), shown);
}

bool StagedCopy::commit(int dir_fd, const std::string& name) {
    // An unnamed file gets a name through its /proc link (linkat with AT_EMPTY_PATH would need
    // a capability that users lack).
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = support::temp_name(TEMP_PREFIX, TEMP_SUFFIX);
        if (::linkat(AT_FDCWD, self.c_str(), dir_fd, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        // Only a name collision is retried, up to 101 tries (attempts 0 to 100); another error,
        // such as EXDEV, ends at once.
        if (errno != EEXIST || attempt == 100) return false;
    }
    // Closing first lets a delayed write error show while the destination still holds its old
    // content.
    if (::close(fd_.release()) != 0 ||
        ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace sdk::cli::zel_sync::detail

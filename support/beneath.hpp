#pragma once
// Files and directories of a project reached from the descriptor of its root and never outside
// it, whatever links the tree holds. A path below the root is resolved by openat2 with
// RESOLVE_BENEATH: symbolic links that stay inside the tree are followed, and a link, an
// absolute path or a ".." that would leave it is refused with EXDEV, at the moment of the open,
// so no rename between a check and a use can lead elsewhere. Where the kernel has no openat2
// (ENOSYS, or EPERM from a sandbox that filters it), the path is opened one component at a time
// with O_NOFOLLOW: every link is then refused (ELOOP), never one followed out.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string_view>

#include "support/fd.hpp"

namespace support {

// openat2(2) of `path` relative to `at` with `flags`, `mode` (for a file it creates) and
// `resolve` (RESOLVE_*): the descriptor, or -1 with errno set. A resolution through ".." that
// the kernel gave up because a rename or a mount elsewhere on the system raced with it (EAGAIN)
// is made again, a bounded number of times. The one call of openat2 in the code base.
[[nodiscard]] long openat2_retrying(int at, const char* path, std::uint64_t flags,
                                    std::uint64_t resolve, mode_t mode = 0) noexcept;

// Whether the errno of a failed openat2_retrying() says that the call itself is missing (an
// older kernel, ENOSYS, or a sandbox that filters it, EPERM), so that a caller falls back.
[[nodiscard]] bool openat2_missing(int err) noexcept;

// `rel` (a relative path, "/"-separated) below the directory open as `root_fd`, opened with
// `flags` (O_CLOEXEC is added) and `mode` for a file it creates. Invalid, with errno set, when it
// cannot be opened; EXDEV when the path leads out of the root. A resolution that a rename
// elsewhere disturbed (EAGAIN) is tried again, a bounded number of times.
[[nodiscard]] Fd open_beneath(int root_fd, std::string_view rel, int flags, mode_t mode = 0);

// The directory `rel` below `root_fd` (O_PATH: for opening, making and renaming names in it),
// made first where it is missing, each missing directory with mode 0777 less the umask, each in
// the directory that was opened beneath the root just before. Invalid, with errno set, when it
// cannot be made or opened (EXDEV: an existing part of it leads out of the root; ENOTDIR: a part
// is no directory).
[[nodiscard]] Fd make_dirs_beneath(int root_fd, std::string_view rel);

namespace detail {

// open_beneath() where the kernel has no openat2: one component at a time, no link followed.
[[nodiscard]] Fd open_one_by_one(int root_fd, std::string_view rel, int flags, mode_t mode);

}  // namespace detail
}  // namespace support

#pragma once
// The file primitives that the kit's readers and writers share: a regular-file test, a bounded
// whole-file read that never blocks on a FIFO or device, and a write that replaces a file in one
// rename.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/failures.hpp"

namespace support {

// The most that one of the kit's text files may hold: a project or target configuration, a
// memory map, an ip.yml descriptor. None comes near it, and every reader of them stays bounded.
inline constexpr std::size_t MAX_TEXT_FILE_BYTES = std::size_t{16} << 20;

// How much a read may take, and what kind of file it reads, for the failure that says so
// ("a YAML file of the kit", "an ip.yml descriptor").
struct ReadLimit {
    std::size_t bytes = SIZE_MAX;
    std::string_view kind;
};

// A file larger than its reader allows (a value failure: the file is there and readable, but no
// file of its kind is that large): "cannot read <file> (larger than 16 MiB, the most <kind> may
// hold)".
class FileTooLarge : public ValueError {
  public:
    FileTooLarge(std::string_view shown_file, const ReadLimit& limit);
};

// True when `path` names a regular file (symbolic links followed).
[[nodiscard]] bool is_regular_file(const std::filesystem::path& path) noexcept;

// The whole content of the regular file open as `fd` (whose status when opened was `opened`),
// read from where it stands (a file just opened: from its start), at most `limit.bytes` whatever
// its status says (a pseudo-file shows a size of 0, a file may grow): FileTooLarge beyond. "cannot
// read <shown>" (std::system_error) when a read fails. `shown` is the file as messages name it.
[[nodiscard]] std::string read_open_file(int fd, const struct stat& opened, std::string_view shown,
                                         const ReadLimit& limit);

// The whole content of the file open as `fd` (read-only; opened non-blocking, so that a FIFO or
// device gave no wait), when it is a regular file; `shown` names it in the failures, which are
// those of read_regular_file below from "is not a regular file" on. `opened`, when given,
// receives its status.
[[nodiscard]] std::string read_regular_fd(int fd, std::string_view shown,
                                          const ReadLimit& limit = {},
                                          struct stat* opened = nullptr);

// The whole content of the regular file `name` in the directory `dir_fd` (AT_FDCWD: `name` is a
// path of its own; a symbolic link is followed), opened read-only and non-blocking, so a FIFO or
// device is refused at once instead of waiting or reading for ever. Failures:
//   - "cannot open <what><path>": FileNotFound (ENOENT) or another std::system_error;
//   - "<what><path> is not a regular file": std::system_error (EISDIR for a directory, EINVAL
//     for a FIFO, socket or device);
//   - "cannot read <what><path>": std::system_error;
//   - more than `limit`: FileTooLarge "cannot read <what><path> (larger than ...)".
// `what` names the kind of file for the messages ("QSF ", "memory map ", or empty); the path is
// shown as support::quote_path shows a name. When
// `opened` is given, it receives the status of the file as it was opened (its owner, say,
// without a second look that could see another file).
[[nodiscard]] std::string read_regular_file(int dir_fd, const std::filesystem::path& name,
                                            std::string_view what = {}, const ReadLimit& limit = {},
                                            struct stat* opened = nullptr);
// The same, with the file named in every message by `shown` as it is given (a caller that
// quotes the path, say) in place of `what` followed by the path's text.
[[nodiscard]] std::string read_regular_file_shown(int dir_fd, const std::filesystem::path& name,
                                                  std::string_view shown,
                                                  const ReadLimit& limit = {},
                                                  struct stat* opened = nullptr);
[[nodiscard]] inline std::string read_regular_file(const std::filesystem::path& path,
                                                   std::string_view what = {},
                                                   const ReadLimit& limit = {},
                                                   struct stat* opened = nullptr) {
    return read_regular_file(AT_FDCWD, path, what, limit, opened);
}

// Replaces the file at `path` with `content`: written to a temporary file beside it, given the
// mode that a new file gets under the umask, then renamed over `path`, so readers see the old
// file or the new one and never a part. The temporary is removed on failure. Failures are
// std::system_error: "cannot create a file in <dir>", "cannot write <path>" (each path shown as
// support::quote_path shows a name).
void replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace support

#pragma once
// The file primitives that the kit's readers and writers share: a regular-file test, a bounded
// whole-file read that never blocks on a FIFO or device, and a write that replaces a file in one
// rename.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/failures.hpp"

namespace support {

// A file larger than the reader allows (a value failure: the file is there and readable, but no
// file of its kind is that large).
class FileTooLarge : public ValueError {
  public:
    using ValueError::ValueError;
};

// True when `path` names a regular file (symbolic links followed).
[[nodiscard]] bool is_regular_file(const std::filesystem::path& path) noexcept;

// The whole content of the regular file at `path`. It is opened read-only and non-blocking, so a
// FIFO or device is refused at once instead of waiting or reading for ever. Failures:
//   - "cannot open <what><path>": FileNotFound (ENOENT) or another std::system_error;
//   - "<what><path> is not a regular file": std::system_error (EISDIR for a directory, EINVAL
//     for a FIFO, socket or device);
//   - "cannot read <what><path>": std::system_error;
//   - more than `max_bytes` bytes: FileTooLarge "<what><path> is larger than N bytes".
// `what` names the kind of file for the messages ("QSF ", "memory map ", or empty). When
// `opened` is given, it receives the status of the file as it was opened (its owner, say,
// without a second look that could see another file).
[[nodiscard]] std::string read_regular_file(const std::filesystem::path& path,
                                            std::string_view what = {},
                                            std::size_t max_bytes = SIZE_MAX,
                                            struct stat* opened = nullptr);

// Replaces the file at `path` with `content`: written to a temporary file beside it, given the
// mode that a new file gets under the umask, then renamed over `path`, so readers see the old
// file or the new one and never a part. The temporary is removed on failure. Failures are
// std::system_error: "cannot create a file in <dir>", "cannot write <path>".
void replace_file(const std::filesystem::path& path, std::string_view content);

}  // namespace support

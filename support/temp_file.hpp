#pragma once
// A temporary file beside the file it will replace: created under a fresh name that no other
// file has, written, then renamed over its destination in one step, so that readers see the old
// file or the new one and never a part of either. Until then it is removed again if anything
// goes wrong. The callers word their own failures; these calls only report errno.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/fd.hpp"

namespace support {

// `prefix`, six random letters or digits, `suffix`. The random source is per thread, seeded
// once from the system; an exclusive create settles the rare clash.
[[nodiscard]] std::string temp_name(std::string_view prefix, std::string_view suffix);

class TempFile {
  public:
    // A new file "<prefix>XXXXXX<suffix>" in the directory `dir_fd` (which must outlive it),
    // opened for writing with `mode` (less the umask), never through a symbolic link; none,
    // with errno set, when it cannot be created.
    [[nodiscard]] static std::optional<TempFile> create(int dir_fd, std::string_view prefix,
                                                        std::string_view suffix, mode_t mode);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    [[nodiscard]] const std::string& name() const noexcept { return name_; }

    // Closes the file; false with errno set when the close reports a failed write.
    [[nodiscard]] bool close() noexcept;

    // Renames the (closed) file over `name` in the same directory; false with errno set. After
    // a success the file is no longer removed.
    [[nodiscard]] bool rename_to(const std::string& name) noexcept;

  private:
    TempFile(int dir_fd, std::string name, Fd fd) noexcept
        : dir_fd_(dir_fd), name_(std::move(name)), fd_(std::move(fd)) {}

    int dir_fd_;
    std::string name_;
    Fd fd_;
    bool renamed_ = false;
};

}  // namespace support

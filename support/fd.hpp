#pragma once
// An owned file descriptor (closed when it goes out of scope, movable, never copied), a write
// that does not stop short, and where the kernel says a descriptor is.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace support {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }

    // Closes now and returns close(2)'s result (errno set on failure): for writes, whose last
    // error may only show at the close.
    int close() noexcept { return valid() ? ::close(release()) : 0; }

  private:
    void reset() noexcept {
        if (valid()) ::close(release());
    }

    int fd_ = -1;
};

// Writes all of `data` to `fd`, going on after short writes and interruptions; false with errno
// set when a write fails.
[[nodiscard]] inline bool write_all(int fd, std::string_view data) noexcept {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The name by which the descriptor `fd` itself is reached, "/proc/self/fd/<fd>": a path that
// opens, links or reads the attributes of exactly what `fd` holds, whatever was renamed since.
[[nodiscard]] inline std::string descriptor_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Where the kernel says the file open as `fd` is now (the target of descriptor_path(fd)); none
// when it cannot say, or says something that is no absolute path (an unlinked file, a pipe, a
// path longer than PATH_MAX).
[[nodiscard]] inline std::optional<std::string> path_of_descriptor(int fd) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(descriptor_path(fd).c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf || buf[0] != '/') return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace support

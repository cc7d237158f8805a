#include "support/files.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/path_text.hpp"

namespace support {
namespace {

// A file descriptor that is closed when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    // Closes now and returns close(2)'s result (errno set on failure).
    int close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

  private:
    int fd_;
};

constexpr std::size_t PIECE = 65536;

}  // namespace

bool is_regular_file(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string read_regular_file(const std::filesystem::path& path, std::string_view what,
                              std::size_t max_bytes) {
    const std::string shown = std::string(what) + path_text(path);
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throw_os_error(errno, "cannot open " + shown);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw_os_error(errno, "cannot read " + shown);
    if (!S_ISREG(st.st_mode))
        throw_os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, shown + " is not a regular file");
    const auto too_large = [&] {
        throw FileTooLarge(shown + " is larger than " + std::to_string(max_bytes) + " bytes");
    };
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) too_large();
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[PIECE];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw_os_error(errno, "cannot read " + shown);
        if (n == 0) return data;
        if (static_cast<std::size_t>(n) > max_bytes - data.size()) too_large();  // it grew
        data.append(buf, static_cast<std::size_t>(n));
    }
}

void replace_file(const std::filesystem::path& path, std::string_view content) {
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    Descriptor fd(::mkstemp(temp.data()));
    if (fd.get() < 0) throw_os_error(errno, "cannot create a file in " + path_text(dir));
    const auto give_up = [&](const std::string& what) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw_os_error(err, what + " " + path_text(path));
    };
    while (!content.empty()) {
        const ssize_t n = ::write(fd.get(), content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) give_up("cannot write");
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    // mkstemp makes the file private; the result is as readable as any other new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd.get(), 0666 & ~mask) != 0) give_up("cannot set the mode of");
    if (fd.close() != 0) give_up("cannot write");
    if (::rename(temp.c_str(), path.c_str()) != 0) give_up("cannot write");
}

}  // namespace support

/*
 * Creates a uniquely named file in a directory, to be written through its descriptor, closed and
 * then renamed to its final name. Until rename_to succeeds, the destructor closes and unlinks the
 * file.
 */
#include "support/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace support {

std::string temp_name(std::string_view prefix, std::string_view suffix) {
    static constexpr char ALNUM[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string name(prefix);
    // sizeof counts the terminating NUL, so one is subtracted to pick from the 62 characters
    // alone.
    for (int i = 0; i < 6; ++i) name.push_back(ALNUM[rng() % (sizeof ALNUM - 1)]);
    name.append(suffix);
    return name;
}

std::optional<TempFile> TempFile::create(int dir_fd, std::string_view prefix,
                                         std::string_view suffix, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temp_name(prefix, suffix);
        const int fd = ::openat(dir_fd, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return TempFile(dir_fd, std::move(name), Fd(fd));
        // Only a name clash is worth another draw; any other error ends the attempts with errno
        // intact.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;  // errno is EEXIST
}

// The moved-from object is marked as renamed, so that its destructor does not unlink the file the
// new object now owns.
TempFile::TempFile(TempFile&& other) noexcept
    : dir_fd_(other.dir_fd_),
      name_(std::move(other.name_)),
      fd_(std::move(other.fd_)),
      renamed_(std::exchange(other.renamed_, true)) {}

TempFile::~TempFile() {
    if (!renamed_) {
        fd_.close();
        ::unlinkat(dir_fd_, name_.c_str(), 0);
    }
}

bool TempFile::close() noexcept { return fd_.close() == 0; }

bool TempFile::rename_to(const std::string& name) noexcept {
    if (::renameat(dir_fd_, name_.c_str(), dir_fd_, name.c_str()) != 0) return false;
    renamed_ = true;
    return true;
}

}  // namespace support

#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "support/fd.hpp"
#include "support/path_text.hpp"
#include "support/temp_file.hpp"

namespace support {
namespace {

constexpr std::size_t PIECE = 65536;

}  // namespace

bool is_regular_file(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string read_regular_file(const std::filesystem::path& path, std::string_view what,
                              std::size_t max_bytes, struct stat* opened) {
    const std::string shown = std::string(what) + path_text(path);
    const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throw_os_error(errno, "cannot open " + shown);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw_os_error(errno, "cannot read " + shown);
    if (!S_ISREG(st.st_mode))
        throw_os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, shown + " is not a regular file");
    const auto too_large = [&] {
        throw FileTooLarge(shown + " is larger than " + std::to_string(max_bytes) + " bytes");
    };
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) too_large();
    if (opened != nullptr) *opened = st;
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
    const std::string name = path.filename().string();
    const Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::optional<TempFile> temp =
        dir_fd.valid() ? TempFile::create(dir_fd.get(), "." + name + ".", "", 0666) : std::nullopt;
    if (!temp) throw_os_error(errno, "cannot create a file in " + path_text(dir));
    if (!write_all(temp->fd(), content) || !temp->close() || !temp->rename_to(name))
        throw_os_error(errno, "cannot write " + path_text(path));
}

}  // namespace support

/*
 * Reads whole regular files under a size limit, and replaces a file by way of a temporary and a
 * rename. A read by name becomes a descriptor first, and both the regular-file check and the bytes
 * come from that descriptor, so they concern the same file even if the name is given to another
 * meanwhile. The reading and replacing functions report failures as exceptions, while the plain
 * file-type test just answers false.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "support/fd.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"
#include "support/temp_file.hpp"

namespace support {
namespace {

// Least size the read buffer grows to, so that a file whose status shows 0 bytes goes from 1 byte
// to 65536 at once instead of doubling from 1.
constexpr std::size_t PIECE = 65536;

}  // namespace

bool is_regular_file(const std::filesystem::path& path) noexcept {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whole multiples of 1 MiB are shown in MiB, others in bytes: 16777216 gives "16 MiB", 1000 gives
// "1000 bytes".
FileTooLarge::FileTooLarge(std::string_view shown_file, const ReadLimit& limit)
    : ValueError("cannot read " + std::string(shown_file) + " (larger than " +
                 (limit.bytes % (std::size_t{1} << 20) == 0
                      ? std::to_string(limit.bytes >> 20) + " MiB"
                      : std::to_string(limit.bytes) + " bytes") +
                 ", the most " + std::string(limit.kind.empty() ? "such a file" : limit.kind) +
                 " may hold)") {}

std::string read_open_file(int fd, const struct stat& opened, std::string_view shown,
                           const ReadLimit& limit) {
    // Refused before any buffer is allocated for the claimed size.
    if (static_cast<std::uintmax_t>(opened.st_size) > limit.bytes) throw FileTooLarge(shown, limit);
    // Room for what the status promises and one byte more, so that the end is seen without
    // growing; past that, doubled as long as the limit allows.
    std::string data;
    const std::size_t expected = static_cast<std::size_t>(opened.st_size);
    // At the limit no spare byte is added, which keeps the buffer within `limit.bytes` and the sum
    // from overflowing at SIZE_MAX; the probe below finds the end instead.
    data.resize(expected < limit.bytes ? expected + 1 : expected);
    std::size_t done = 0;
    while (true) {
        if (done == data.size()) {
            if (done >= limit.bytes) {
                // Full to the limit: one byte more says whether the file is larger.
                char probe = 0;
                ssize_t n;
                do {
                    n = ::read(fd, &probe, 1);
                } while (n < 0 && errno == EINTR);
                if (n < 0) throw_os_error(errno, "cannot read " + std::string(shown));
                if (n > 0) throw FileTooLarge(shown, limit);
                return data;
            }
            // Here `done` is below the limit, so the buffer really grows and the next read never
            // asks for 0 bytes, whose result of 0 would pass for the end of the file.
            data.resize(std::min(std::max(data.size() * 2, PIECE), limit.bytes));
        }
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_os_error(errno, "cannot read " + std::string(shown));
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    data.resize(done);
    return data;
}

std::string read_regular_fd(int fd, std::string_view shown, const ReadLimit& limit,
                            struct stat* opened) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw_os_error(errno, "cannot read " + std::string(shown));
    if (!S_ISREG(st.st_mode))
        throw_os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL,
                       std::string(shown) + " is not a regular file");
    // Filled in before the read, so the caller has the status even when the read then throws.
    if (opened != nullptr) *opened = st;
    return read_open_file(fd, st, shown, limit);
}

std::string read_regular_file(int dir_fd, const std::filesystem::path& name, std::string_view what,
                              const ReadLimit& limit, struct stat* opened) {
    return read_regular_file_shown(dir_fd, name, std::string(what) + quote_path(path_text(name)),
                                   limit, opened);
}

std::string read_regular_file_shown(int dir_fd, const std::filesystem::path& name,
                                    std::string_view shown_text, const ReadLimit& limit,
                                    struct stat* opened) {
    const std::string shown(shown_text);
    // O_NOCTTY keeps a terminal opened by this name from becoming the controlling one.
    const Fd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) throw_os_error(errno, "cannot open " + shown);
    return read_regular_fd(fd.get(), shown, limit, opened);
}

void replace_file(const std::filesystem::path& path, std::string_view content) {
    // A bare name such as "f.yml" has no parent, so its directory is ".". The temporary goes
    // beside the target because a rename cannot cross file systems.
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string name = path.filename().string();
    const Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::optional<TempFile> temp =
        dir_fd.valid() ? TempFile::create(dir_fd.get(), "." + name + ".", "", 0666) : std::nullopt;
    if (!temp) throw_os_error(errno, "cannot create a file in " + quote_path(path_text(dir)));
    // The order matters: a failed write or close skips the rename, so the old file stays in place.
    if (!write_all(temp->fd(), content) || !temp->close() || !temp->rename_to(name))
        throw_os_error(errno, "cannot write " + quote_path(path_text(path)));
}

}  // namespace support

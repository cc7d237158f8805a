#include "support/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace support {
namespace {

constexpr int DIR_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

// How often a resolution that a concurrent rename disturbed is tried again before its EAGAIN
// stands: renames elsewhere are brief, and a bound keeps a storm of them from stalling a run.
constexpr int EAGAIN_ATTEMPTS = 1000;

}  // namespace

namespace detail {

// A ".." is refused (EXDEV), as a link out would be: without the kernel's help no walk can tell
// whether it stays inside.
Fd open_one_by_one(int root_fd, std::string_view rel, int flags, mode_t mode) {
    std::vector<std::string> comps;
    for (size_t at = 0; at <= rel.size();) {
        const size_t end = std::min(rel.find('/', at), rel.size());
        const std::string_view comp = rel.substr(at, end - at);
        if (comp == "..") {
            errno = EXDEV;
            return Fd();
        }
        if (!comp.empty() && comp != ".") comps.emplace_back(comp);
        at = end + 1;
    }
    if (comps.empty()) return Fd(::openat(root_fd, ".", flags | O_CLOEXEC, mode));
    Fd current;
    for (size_t i = 0; i < comps.size(); ++i) {
        const bool last = i + 1 == comps.size();
        const int at = current.valid() ? current.get() : root_fd;
        current = Fd(::openat(at, comps[i].c_str(),
                              (last ? flags : DIR_FLAGS) | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!current.valid()) break;
    }
    return current;
}

}  // namespace detail

bool openat2_missing(int err) noexcept { return err == ENOSYS || err == EPERM; }

long openat2_retrying(int at, const char* path, std::uint64_t flags, std::uint64_t resolve,
                      mode_t mode) noexcept {
    open_how how{};
    how.flags = flags;
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = resolve;
    // The kernel gives EAGAIN when a rename anywhere on the system crossed the resolution, which
    // it then cannot prove stayed beneath; the call is meant to be tried again.
    long fd = -1;
    for (int attempt = 0; attempt < EAGAIN_ATTEMPTS; ++attempt) {
        fd = ::syscall(SYS_openat2, at, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN) break;
    }
    return fd;
}

Fd open_beneath(int root_fd, std::string_view rel, int flags, mode_t mode) {
    const std::string path = rel.empty() ? std::string(".") : std::string(rel);
    const long fd =
        openat2_retrying(root_fd, path.c_str(), static_cast<std::uint64_t>(flags | O_CLOEXEC),
                         RESOLVE_BENEATH, mode);
    if (fd >= 0) return Fd(static_cast<int>(fd));
    if (!openat2_missing(errno)) return Fd();
    return detail::open_one_by_one(root_fd, path, flags, mode);
}

Fd make_dirs_beneath(int root_fd, std::string_view rel) {
    Fd dir = open_beneath(root_fd, "", DIR_FLAGS);
    size_t done = 0;
    while (dir.valid() && done < rel.size()) {
        size_t end = rel.find('/', done);
        if (end == std::string_view::npos) end = rel.size();
        const std::string comp(rel.substr(done, end - done));
        const std::string_view prefix = rel.substr(0, end);
        done = end + 1;
        if (comp.empty() || comp == ".") continue;
        // Opened from the root each time, so that a link inside the tree may lead anywhere in it.
        Fd next = open_beneath(root_fd, prefix, DIR_FLAGS);
        if (!next.valid() && errno == ENOENT && comp != "..") {
            // Made in the directory just opened, never through its path again.
            if (::mkdirat(dir.get(), comp.c_str(), 0777) != 0 && errno != EEXIST) return Fd();
            next = open_beneath(root_fd, prefix, DIR_FLAGS);
        }
        dir = std::move(next);
    }
    return dir;
}

}  // namespace support

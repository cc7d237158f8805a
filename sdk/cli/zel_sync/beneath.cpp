#include "sdk/cli/zel_sync/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "sdk/cli/zel_sync/relpath.hpp"
#include "support/failures.hpp"
#include "support/quote.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The most of a path handed to the kernel in one call: well below PATH_MAX, and above NAME_MAX,
// so every piece holds at least one whole component.
constexpr size_t PIECE = 3072;

// The longest leading run of whole components of `rest` that fits in one call.
std::string_view first_piece(std::string_view rest) {
    if (rest.size() <= PIECE) return rest;
    const size_t slash = rest.rfind('/', PIECE);
    return slash == std::string_view::npos || slash == 0 ? rest : rest.substr(0, slash);
}

std::string_view after(std::string_view rest, std::string_view piece) {
    return piece.size() == rest.size() ? std::string_view() : rest.substr(piece.size() + 1);
}

long openat2_beneath(int at, const std::string& path) {
    open_how how{};
    how.flags = DIR_FLAGS;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return ::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how);
}

}  // namespace

Fd open_root(const std::string& path_text, std::string_view verb) {
    Fd fd(::open(path_text.c_str(), DIR_FLAGS));
    if (!fd.valid())
        support::throw_os_error(errno, std::string(verb) + " " + support::quote_path(path_text));
    return fd;
}

void BeneathDirs::forget() noexcept {
    cached_dir_.reset();
    cached_fd_ = Fd();
}

int BeneathDirs::get(std::string_view dir, bool create, std::vector<MadeDir>* made) {
    if (dir.empty()) return root_fd_;
    if (cached_dir_ && *cached_dir_ == dir) return cached_fd_.get();
    // A sorted walk mostly goes on below the directory it used last: start from there, and
    // look only at the part that is new (a deep walk would otherwise rescan its whole path).
    int from = root_fd_;
    std::string_view rest = dir;
    if (cached_dir_ && dir.size() > cached_dir_->size() && dir.starts_with(*cached_dir_) &&
        dir[cached_dir_->size()] == '/') {
        from = cached_fd_.get();
        rest = dir.substr(cached_dir_->size() + 1);
    }
    if (!stays_beneath(rest)) {
        errno = EXDEV;
        return -1;
    }
    Fd fd;
    if (descend(from, rest, create, fd, made) != 0) return -1;
    if (cached_dir_) {
        cached_dir_->assign(dir);
    } else {
        cached_dir_.emplace(dir);
    }
    cached_fd_ = std::move(fd);
    return cached_fd_.get();
}

int BeneathDirs::descend(int from, std::string_view rest, bool create, Fd& out,
                         std::vector<MadeDir>* made) {
    if (!try_openat2_ || create) return walk_components(from, rest, create, out, made);
    Fd current;
    int at = from;
    while (!rest.empty()) {
        const std::string_view piece = first_piece(rest);
        const long got = openat2_beneath(at, std::string(piece));
        if (got < 0) {
            if (errno != ENOSYS && errno != EPERM) return -1;
            try_openat2_ = false;  // an older kernel, or a sandbox that filters the call
            return walk_components(at, rest, create, out, made);
        }
        current = Fd(static_cast<int>(got));
        at = current.get();
        rest = after(rest, piece);
    }
    out = std::move(current);
    return 0;
}

int BeneathDirs::walk_components(int from, std::string_view rest, bool create, Fd& out,
                                 std::vector<MadeDir>* made) {
    Fd current;
    int at = from;
    std::string comp;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        comp.assign(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        int fd = ::openat(at, comp.c_str(), DIR_FLAGS | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT && create) {
            const bool made_here = ::mkdirat(at, comp.c_str(), 0777) == 0;
            if (!made_here && errno != EEXIST) return -1;
            fd = ::openat(at, comp.c_str(), DIR_FLAGS | O_NOFOLLOW);
            struct stat parent {
            }, self{};
            if (made_here && made != nullptr && fd >= 0 && ::fstat(at, &parent) == 0 &&
                ::fstat(fd, &self) == 0) {
                made->push_back({{self.st_dev, self.st_ino}, {parent.st_dev, parent.st_ino}});
            }
        }
        if (fd < 0) {
            // O_DIRECTORY wins over O_NOFOLLOW: a link says "not a directory". Name it for what
            // it is, as openat2 does.
            struct stat st {};
            if (errno == ENOTDIR && ::fstatat(at, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                errno = ELOOP;
            }
            return -1;
        }
        current = Fd(fd);
        at = fd;
    }
    out = std::move(current);
    return 0;
}

}  // namespace sdk::cli::zel_sync::detail

#include "sdk/cli/zel_sync/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sdk/cli/zel_sync/relpath.hpp"
#include "support/beneath.hpp"
#include "support/failures.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

// Directories below a root are only ever used as the place to open, make, rename or remove
// names in: O_PATH needs no read permission on them, so a directory that may be written but
// not listed can still be written.
constexpr int DIR_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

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

long openat2_beneath(int at, const std::string& path, bool one_mount) {
    return openat2_at(at, path.c_str(), DIR_FLAGS,
                      RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | (one_mount ? RESOLVE_NO_XDEV : 0));
}

// False, with errno EXDEV, when `fd` lies on another mount than `root` (when given).
bool on_mount_of(int fd, const DirStatus* root) {
    if (root == nullptr) return true;
    const std::optional<DirStatus> status = dir_status(fd);
    if (status && status->same_mount(*root)) return true;
    errno = status ? EXDEV : errno;
    return false;
}

// One component at a time from `from`, each opened with O_NOFOLLOW; with `create`, missing ones
// are made first (and recorded in `made`).
Fd walk_components(int from, std::string_view rest, bool create, std::vector<MadeDir>* made,
                   const DirStatus* one_mount) {
    Fd current;
    int at = from;
    std::string comp;
    while (!rest.empty()) {
        const HeadPath head = split_first(rest);
        comp.assign(head.first);
        rest = head.rest;
        int fd = ::openat(at, comp.c_str(), DIR_FLAGS | O_NOFOLLOW);
        if (fd < 0 && errno == ENOENT && create) {
            const bool made_here = ::mkdirat(at, comp.c_str(), 0777) == 0;
            if (!made_here && errno != EEXIST) return Fd();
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
            return Fd();
        }
        current = Fd(fd);
        if (!on_mount_of(fd, one_mount)) return Fd();
        at = fd;
    }
    return current;
}

// `rest` from `from` with openat2, in pieces; falls back to walk_components (and clears
// `try_openat2`) where the kernel has no openat2.
Fd descend(int from, std::string_view rest, bool& try_openat2, const DirStatus* one_mount) {
    if (!try_openat2) return walk_components(from, rest, false, nullptr, one_mount);
    Fd current;
    int at = from;
    while (!rest.empty()) {
        const std::string_view piece = first_piece(rest);
        const long got = openat2_beneath(at, std::string(piece), one_mount != nullptr);
        if (got < 0) {
            if (!support::openat2_missing(errno)) return Fd();
            try_openat2 = false;
            return walk_components(at, rest, false, nullptr, one_mount);
        }
        current = Fd(static_cast<int>(got));
        at = current.get();
        rest = after(rest, piece);
    }
    return current;
}

}  // namespace

long openat2_at(int at, const char* path, std::uint64_t flags, std::uint64_t resolve) noexcept {
    return support::openat2_retrying(at, path, flags, resolve);
}

std::optional<DirStatus> dir_status(int fd) noexcept {
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &stx) == 0) {
        DirStatus status;
        status.id = {makedev(stx.stx_dev_major, stx.stx_dev_minor), stx.stx_ino};
        status.mount_known = (stx.stx_mask & STATX_MNT_ID) != 0;
        status.mount = status.mount_known ? stx.stx_mnt_id : 0;
        return status;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return DirStatus{{st.st_dev, st.st_ino}, 0, false};
}

std::vector<DirId> lineage(int fd) {
    std::vector<DirId> ids;
    Fd held;
    int at = fd;
    while (true) {
        struct stat st {};
        if (::fstat(at, &st) != 0) break;
        const DirId id{st.st_dev, st.st_ino};
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) break;  // the top, or a loop
        ids.push_back(id);
        Fd parent(::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.valid()) break;
        held = std::move(parent);
        at = held.get();
    }
    return ids;
}

std::string Root::shown(std::string_view rel) const { return support::quote_path(join(text, rel)); }

Fd Root::reopen() const noexcept {
    return Fd(::openat(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Root open_root(const std::filesystem::path& path) {
    return open_root(AT_FDCWD, path.c_str(), path);
}

Root open_root(int at, const char* below, const std::filesystem::path& path) {
    Root root;
    root.text = support::path_text(path);
    root.fd = Fd(::openat(at, below, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.fd.valid() && errno == EACCES) root.fd = Fd(::openat(at, below, DIR_FLAGS));
    std::optional<DirStatus> status;
    if (root.fd.valid()) status = dir_status(root.fd.get());
    if (!status) support::throw_os_error(errno, "cannot open " + root.shown());
    root.status = *status;
    return root;
}

Fd open_dir_below(int from, std::string_view rel, Mounts mounts) {
    if (!stays_beneath(rel)) {
        errno = EXDEV;
        return Fd();
    }
    if (rel.empty()) return Fd(::openat(from, ".", DIR_FLAGS));
    bool try_openat2 = true;
    std::optional<DirStatus> root;
    if (mounts == Mounts::refused) {
        root = dir_status(from);
        if (!root) return Fd();
    }
    return descend(from, rel, try_openat2, root ? &*root : nullptr);
}

std::optional<std::string> mount_on_way(int root_fd, std::string_view dir) {
    const std::optional<DirStatus> root = dir_status(root_fd);
    if (!root || !stays_beneath(dir)) return std::nullopt;
    Fd held;
    int at = root_fd;
    size_t end = 0;
    while (end < dir.size()) {
        const size_t slash = dir.find('/', end);
        const std::string_view prefix = dir.substr(0, slash);
        const std::string comp(prefix.substr(end));
        held = Fd(::openat(at, comp.c_str(), DIR_FLAGS | O_NOFOLLOW));
        if (!held.valid()) return std::nullopt;
        const std::optional<DirStatus> status = dir_status(held.get());
        if (!status) return std::nullopt;
        if (!status->same_mount(*root)) return std::string(prefix);
        at = held.get();
        if (slash == std::string_view::npos) break;
        end = slash + 1;
    }
    return std::nullopt;
}

BeneathDirs::BeneathDirs(int root_fd, Resolution resolution, Mounts mounts)
    : root_fd_(root_fd), try_openat2_(resolution == Resolution::beneath) {
    // A root whose status cannot be taken is met again (and reported) by the first open.
    if (mounts == Mounts::refused) one_mount_ = dir_status(root_fd);
    if (mounts == Mounts::refused && !one_mount_) one_mount_ = DirStatus{};
}

int BeneathDirs::get(std::string_view dir, bool create, std::vector<MadeDir>* made) {
    if (dir.empty()) return root_fd_;
    if (cached_dir_ && *cached_dir_ == dir) return cached_fd_.get();
    // A sorted walk mostly goes on below the directory it used last: start from there, and
    // look only at the part that is new (a deep walk would otherwise rescan its whole path).
    int from = root_fd_;
    std::string_view rest = dir;
    if (cached_dir_ && dir.size() > cached_dir_->size() && within(dir, *cached_dir_)) {
        from = cached_fd_.get();
        rest = dir.substr(cached_dir_->size() + 1);
    }
    if (!stays_beneath(rest)) {
        errno = EXDEV;
        return -1;
    }
    const DirStatus* one_mount = one_mount_ ? &*one_mount_ : nullptr;
    Fd fd = create ? walk_components(from, rest, true, made, one_mount)
                   : descend(from, rest, try_openat2_, one_mount);
    if (!fd.valid()) return -1;
    if (cached_dir_) {
        cached_dir_->assign(dir);
    } else {
        cached_dir_.emplace(dir);
    }
    cached_fd_ = std::move(fd);
    return cached_fd_.get();
}

}  // namespace sdk::cli::zel_sync::detail

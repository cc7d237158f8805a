#include "sdk/cli/zel_sync_public_tree.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "support/failures.hpp"
#include "support/path_text.hpp"

namespace fs = std::filesystem;
using support::path_text;
using support::throw_os_error;

namespace sdk::cli::zel_sync::detail {
namespace {

constexpr size_t CHUNK = size_t{1} << 18;

// Reads up to `size` bytes at `offset`, retrying short reads; returns the bytes read (fewer only
// at the end of the file) or -1 with errno set.
ssize_t pread_full(int fd, char* buf, size_t size, off_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buf + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool write_full(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool bad_component(std::string_view comp) { return comp.empty() || comp == "." || comp == ".."; }

// Calls `fn` for each component of the "/"-joined path `rel`; false (with errno EXDEV) as soon
// as a component could step out of the tree or `fn` fails.
template <typename Fn>
bool for_each_component(std::string_view rel, Fn fn) {
    while (!rel.empty()) {
        const size_t slash = rel.find('/');
        const std::string_view comp = rel.substr(0, slash);
        if (bad_component(comp)) {
            errno = EXDEV;
            return false;
        }
        if (!fn(comp)) return false;
        rel = slash == std::string_view::npos ? std::string_view() : rel.substr(slash + 1);
        if (slash != std::string_view::npos && rel.empty()) {  // a trailing "/"
            errno = EXDEV;
            return false;
        }
    }
    return true;
}

// The directory part and the file name of a "/"-joined root-relative path; refuses anything
// that could step out of the tree ("..", ".", an empty component, an absolute path).
std::pair<std::string_view, std::string> split_rel(std::string_view rel) {
    const size_t slash = rel.rfind('/');
    const std::string_view dir =
        slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    const bool dir_ok =
        slash == std::string_view::npos ||
        (!dir.empty() && for_each_component(dir, [](std::string_view) { return true; }));
    if (!dir_ok || bad_component(name)) {
        throw_os_error(EXDEV, "refusing a path outside the public tree: " + std::string(rel));
    }
    return {dir, std::string(name)};
}

long openat2_dir(int root_fd, const std::string& dir) {
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    return ::syscall(SYS_openat2, root_fd, dir.c_str(), &how, sizeof how);
}

std::string joined(const std::string& root_text, std::string_view rel) {
    if (rel.empty()) return root_text;
    std::string out = root_text;
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(rel);
    return out;
}

// Errors that say "this path is not a regular file reachable inside the tree" rather than
// "something went wrong reading it".
bool means_absent(int err) {
    return err == ENOENT || err == ENOTDIR || err == ELOOP || err == EXDEV;
}

// Errors from extended attributes that only mean the file systems do not keep them (or this
// user may not set that namespace); a copy goes on without them.
bool xattr_unsupported(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP || err == ENODATA || err == EPERM || err == EINVAL;
}

// The names of the extended attributes of `fd`, NUL-separated; empty when there are none or
// the file system keeps none.
std::vector<char> list_xattrs(const SourceFile& source) {
    std::vector<char> names;
    while (true) {
        const ssize_t size = ::flistxattr(source.fd.get(), nullptr, 0);
        if (size < 0) {
            if (xattr_unsupported(errno)) return {};
            throw_os_error(errno, "list extended attributes of " + source.shown());
        }
        if (size == 0) return {};
        names.resize(static_cast<size_t>(size));
        const ssize_t got = ::flistxattr(source.fd.get(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<size_t>(got));
            return names;
        }
        if (errno != ERANGE) {  // ERANGE: the list grew in between; ask again
            if (xattr_unsupported(errno)) return {};
            throw_os_error(errno, "list extended attributes of " + source.shown());
        }
    }
}

void copy_xattrs(const SourceFile& source, int dst, const std::string& dst_text) {
    const std::vector<char> names = list_xattrs(source);
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        ssize_t size = 0;
        while (true) {
            size = ::fgetxattr(source.fd.get(), name, nullptr, 0);
            if (size < 0) break;
            value.resize(static_cast<size_t>(size));
            size = ::fgetxattr(source.fd.get(), name, value.data(), value.size());
            if (size >= 0 || errno != ERANGE) break;
        }
        if (size < 0) {
            if (xattr_unsupported(errno)) continue;
            throw_os_error(
                errno, std::string("read extended attribute ") + name + " of " + source.shown());
        }
        if (::fsetxattr(dst, name, value.data(), static_cast<size_t>(size), 0) != 0 &&
            !xattr_unsupported(errno)) {
            throw_os_error(errno,
                           std::string("set extended attribute ") + name + " on " + dst_text);
        }
    }
}

bool copy_by_read_write(int src, int dst, off_t offset) {
    const auto buf = std::make_unique_for_overwrite<char[]>(CHUNK);
    while (true) {
        const ssize_t n = pread_full(src, buf.get(), CHUNK, offset);
        if (n < 0) return false;
        if (n == 0) return true;
        if (!write_full(dst, buf.get(), static_cast<size_t>(n))) return false;
        offset += n;
    }
}

// A temporary file in the directory `dir_fd`, opened for writing; removed again unless commit()
// renames it over its destination.
class TempFile {
  public:
    TempFile(int dir_fd, mode_t mode, std::mt19937_64& rng, const std::string& dir_text)
        : dir_fd_(dir_fd) {
        static constexpr char ALNUM[] =
            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_.assign(TEMP_PREFIX);
            for (int i = 0; i < 6; ++i) name_.push_back(ALNUM[rng() % (sizeof ALNUM - 1)]);
            name_.append(TEMP_SUFFIX);
            const int fd = ::openat(dir_fd, name_.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) {
                fd_ = Fd(fd);
                return;
            }
            if (errno != EEXIST) break;
        }
        throw_os_error(errno, "create a temporary file in " + dir_text);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!committed_) ::unlinkat(dir_fd_, name_.c_str(), 0);
    }

    [[nodiscard]] int fd() const noexcept { return fd_.get(); }

    // Closes the file and renames it over `name` in the same directory.
    void commit(const std::string& name, const std::string& dst_text) {
        if (::close(fd_.release()) != 0) throw_os_error(errno, "write " + dst_text);
        if (::renameat(dir_fd_, name_.c_str(), dir_fd_, name.c_str()) != 0) {
            throw_os_error(errno, "replace " + dst_text);
        }
        committed_ = true;
    }

  private:
    int dir_fd_;
    std::string name_;
    Fd fd_;
    bool committed_ = false;
};

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

std::string SourceFile::shown() const {
    if (rel.empty()) return std::string(root_text);
    std::string out(root_text);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(rel);
    return out;
}

SourceFile open_source(const std::string& path_text) {
    SourceFile source{
        Fd(::open(path_text.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)), {}, false, path_text, {}};
    if (!source.fd.valid()) throw_os_error(errno, "open " + source.shown());
    load_status(source);
    return source;
}

std::string read_all(const SourceFile& source) {
    std::string bytes;
    const auto expected = source.has_status ? static_cast<size_t>(source.status.st_size) : 0;
    bytes.resize(expected > 0 ? expected : CHUNK);
    size_t done = 0;
    while (true) {
        if (done == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = pread_full(source.fd.get(), bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(done));
        if (n < 0) throw_os_error(errno, "read " + source.shown());
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

void load_status(SourceFile& source) {
    if (source.has_status) return;
    if (::fstat(source.fd.get(), &source.status) != 0)
        throw_os_error(errno, "stat " + source.shown());
    source.has_status = true;
}

bool same_bytes(const SourceFile& a, const SourceFile& b) {
    constexpr size_t PIECE = size_t{1} << 16;
    char ours[PIECE + 1], theirs[PIECE];
    const auto size = static_cast<size_t>(b.status.st_size);
    size_t offset = 0;
    while (true) {
        const size_t want = std::min(PIECE, size - offset);
        const bool last = offset + want == size;
        // On the last piece ask `a` for one byte more: getting it means `a` is longer.
        const ssize_t n =
            pread_full(a.fd.get(), ours, want + (last ? 1 : 0), static_cast<off_t>(offset));
        if (n < 0) throw_os_error(errno, "read " + a.shown());
        if (static_cast<size_t>(n) != want) return false;
        const ssize_t m = pread_full(b.fd.get(), theirs, want, static_cast<off_t>(offset));
        if (m < 0) throw_os_error(errno, "read " + b.shown());
        if (static_cast<size_t>(m) != want || std::memcmp(ours, theirs, want) != 0) return false;
        if (last) return true;
        offset += want;
    }
}

BuiltinTree::BuiltinTree(const fs::path& root)
    : root_text_(path_text(root)),
      root_fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!root_fd_.valid()) throw_os_error(errno, "open " + root_text_);
}

SourceFile BuiltinTree::open(std::string_view rel) {
    const size_t slash = rel.rfind('/');
    int dir_fd = root_fd_.get();
    if (slash != std::string_view::npos) {
        const std::string_view dir = rel.substr(0, slash);
        if (!cached_fd_.valid() || cached_dir_ != dir) {
            cached_dir_.assign(dir);
            cached_fd_ = Fd(
                ::openat(root_fd_.get(), cached_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!cached_fd_.valid())
                throw_os_error(errno, "open directory " + joined(root_text_, dir));
        }
        dir_fd = cached_fd_.get();
    }
    const std::string name(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
    SourceFile source{Fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)),
                      {},
                      false,
                      root_text_,
                      rel};
    if (!source.fd.valid()) throw_os_error(errno, "open " + source.shown());
    return source;
}

PublicTree::PublicTree(const fs::path& root, Resolution resolution)
    : root_text_(path_text(root)),
      root_fd_(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      try_openat2_(resolution == Resolution::beneath) {
    if (!root_fd_.valid()) throw_os_error(errno, "open " + path_text(root));
    // Only temporary names come from this; O_EXCL settles any clash.
    rng_.seed(std::random_device{}());
}

std::string PublicTree::text_of(std::string_view rel) const { return joined(root_text_, rel); }

int PublicTree::walk_dirs(std::string_view dir, bool create, Fd& out) {
    Fd current;
    int at = root_fd_.get();
    std::string comp;
    const bool ok = for_each_component(dir, [&](std::string_view piece) {
        comp.assign(piece);
        constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(at, comp.c_str(), flags);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(at, comp.c_str(), 0777) != 0 && errno != EEXIST) return false;
            fd = ::openat(at, comp.c_str(), flags);
        }
        if (fd < 0) {
            // O_DIRECTORY wins over O_NOFOLLOW: a link says "not a directory". Name it for what
            // it is, as openat2 does.
            struct stat st {};
            if (errno == ENOTDIR && ::fstatat(at, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                errno = ELOOP;
            }
            return false;
        }
        current = Fd(fd);
        at = fd;
        return true;
    });
    if (!ok) return -1;
    out = std::move(current);
    return 0;
}

int PublicTree::open_dir(std::string_view dir) {
    if (dir.empty()) return root_fd_.get();
    if (cached_dir_ && *cached_dir_ == dir) return cached_fd_.get();
    Fd fd;
    if (try_openat2_) {
        const long got = openat2_dir(root_fd_.get(), std::string(dir));
        if (got >= 0) {
            fd = Fd(static_cast<int>(got));
        } else if (errno == ENOSYS || errno == EPERM) {
            try_openat2_ = false;  // an older kernel, or a sandbox that filters the call
        } else {
            return -1;
        }
    }
    if (!fd.valid() && walk_dirs(dir, false, fd) != 0) return -1;
    cached_dir_.emplace(dir);
    cached_fd_ = std::move(fd);
    return cached_fd_.get();
}

namespace {

[[noreturn]] void throw_dir_error(int err, const std::string& dir_text) {
    if (err == ELOOP) {
        throw_os_error(err, "refusing to write below " + dir_text +
                                ": a directory on the way is a symbolic link");
    }
    if (err == EXDEV) throw_os_error(err, "refusing a path outside the public tree: " + dir_text);
    throw_os_error(err, "create directory " + dir_text);
}

}  // namespace

int PublicTree::make_dir(std::string_view dir) {
    const int fd = open_dir(dir);
    if (fd >= 0) return fd;
    if (errno != ENOENT) throw_dir_error(errno, text_of(dir));
    Fd created;
    if (walk_dirs(dir, true, created) != 0) throw_dir_error(errno, text_of(dir));
    cached_dir_.emplace(dir);
    cached_fd_ = std::move(created);
    return cached_fd_.get();
}

int PublicTree::existing_dir(std::string_view dir) {
    const int fd = open_dir(dir);
    if (fd < 0) {
        if (errno == ELOOP || errno == EXDEV) throw_dir_error(errno, text_of(dir));
        throw_os_error(errno, "open directory " + text_of(dir));
    }
    return fd;
}

std::optional<SourceFile> PublicTree::open_regular(std::string_view rel) {
    const auto [dir, name] = split_rel(rel);
    const int dir_fd = open_dir(dir);
    if (dir_fd < 0) {
        if (means_absent(errno)) return std::nullopt;
        throw_os_error(errno, "open directory " + text_of(dir));
    }
    // O_NONBLOCK: a final link to a FIFO must not hang the run; such a file is then no
    // regular file and is replaced.
    SourceFile file{
        Fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)),
        {},
        false,
        root_text_,
        rel};
    if (!file.fd.valid()) {
        if (means_absent(errno)) return std::nullopt;
        throw_os_error(errno, "open " + file.shown());
    }
    load_status(file);
    if (!S_ISREG(file.status.st_mode)) return std::nullopt;
    return file;
}

void PublicTree::write_durable(std::string_view rel, std::string_view content) {
    const auto [dir, name] = split_rel(rel);
    const std::string dst_text = text_of(rel);
    const int dir_fd = make_dir(dir);
    std::optional<mode_t> keep_mode;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(st.st_mode)) keep_mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw_os_error(errno, "stat " + dst_text);
    }
    // A new file is created as a plain write would create it: 0666 less the umask.
    TempFile temp(dir_fd, keep_mode ? 0600 : 0666, rng_, text_of(dir));
    if (!write_full(temp.fd(), content.data(), content.size()))
        throw_os_error(errno, "write " + dst_text);
    if (keep_mode && ::fchmod(temp.fd(), *keep_mode) != 0) {
        throw_os_error(errno, "set permissions of " + dst_text);
    }
    // The exempt parts of the public descriptor exist nowhere else: make the new one durable
    // before it replaces the old, and the rename durable after.
    if (::fsync(temp.fd()) != 0) throw_os_error(errno, "flush " + dst_text);
    temp.commit(name, dst_text);
    if (::fsync(dir_fd) != 0) throw_os_error(errno, "flush directory " + text_of(dir));
}

void PublicTree::copy_in(std::string_view rel, SourceFile& source) {
    load_status(source);
    const auto [dir, name] = split_rel(rel);
    const std::string dst_text = text_of(rel);
    const int dir_fd = make_dir(dir);
    TempFile temp(dir_fd, 0600, rng_, text_of(dir));
    copy_content(source, temp.fd(), dst_text);
    if (::fchmod(temp.fd(), source.status.st_mode & 07777) != 0) {
        throw_os_error(errno, "set permissions of " + dst_text);
    }
    const struct timespec times[2] = {source.status.st_atim, source.status.st_mtim};
    if (::futimens(temp.fd(), times) != 0) throw_os_error(errno, "set times of " + dst_text);
    copy_xattrs(source, temp.fd(), dst_text);
    temp.commit(name, dst_text);
}

void PublicTree::copy_content(const SourceFile& source, int dst, const std::string& dst_text) {
    const int src = source.fd.get();
    if (try_reflink_) {
        if (::ioctl(dst, FICLONE, src) == 0) return;
        try_reflink_ = false;  // the file system shares no extents; stop asking
    }
    loff_t in = 0, out = 0;
    while (true) {
        const ssize_t n = ::copy_file_range(src, &in, dst, &out, size_t{1} << 30, 0);
        if (n > 0 && in >= source.status.st_size) return;  // all that the file held when opened
        if (n > 0) continue;
        if (n == 0 && in >= source.status.st_size) return;
        // No offload between these files (another file system, an old kernel), or a file
        // whose size the kernel cannot tell: go on with plain reads and writes.
        if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EBADF && errno != EPERM && errno != ETXTBSY) {
            throw_os_error(errno, "copy " + source.shown() + " to " + dst_text);
        }
        break;
    }
    if (::lseek(dst, out, SEEK_SET) < 0 || !copy_by_read_write(src, dst, in)) {
        throw_os_error(errno, "copy " + source.shown() + " to " + dst_text);
    }
}

void PublicTree::remove(std::string_view rel) {
    const auto [dir, name] = split_rel(rel);
    const int dir_fd = existing_dir(dir);
    if (::unlinkat(dir_fd, name.c_str(), 0) != 0) throw_os_error(errno, "delete " + text_of(rel));
}

}  // namespace sdk::cli::zel_sync::detail

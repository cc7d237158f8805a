#include "sdk/cli/zel_sync/copy.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/failures.hpp"
#include "support/quote.hpp"

using support::throw_os_error;

namespace sdk::cli::zel_sync::detail {
namespace {

// Errors from extended attributes that only mean the file systems do not keep them (or this
// user may not set that namespace); a copy goes on without them.
bool xattr_unsupported(int err) {
    return err == ENOTSUP || err == EOPNOTSUPP || err == ENODATA || err == EPERM || err == EINVAL;
}

// Errors of copy_file_range that only mean "no offload between these files".
bool no_offload(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
           err == EPERM || err == ETXTBSY;
}

// Copies bytes [from, to) of `src` to the same offsets of `dst`; stops early at the source's
// end. False with errno set when a read or write fails.
bool copy_range(int src, int dst, off_t from, off_t to) {
    loff_t in = from, out = from;
    while (in < to) {
        const ssize_t n = ::copy_file_range(src, &in, dst, &out, static_cast<size_t>(to - in), 0);
        if (n > 0) continue;
        if (n == 0) return true;
        if (!no_offload(errno)) return false;
        break;
    }
    const std::unique_ptr<Piece> piece(new Piece);  // left uninitialised: only read into
    char* const buf = piece->bytes;
    while (in < to) {
        const auto want = static_cast<size_t>(std::min<off_t>(to - in, READ_PIECE));
        const ssize_t n = ::pread(src, buf, want, in);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(dst, buf + done, static_cast<size_t>(n - done), in + done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return false;
            done += w;
        }
        in += n;
    }
    return true;
}

// Copies only the data segments of a sparse source and sets the size, so the holes stay
// holes. False (nothing to undo: the destination is still a temporary file) when the file
// system cannot tell data from holes.
bool copy_data_segments(int src, int dst, off_t size, bool& failed) {
    off_t at = 0;
    while (at < size) {
        const off_t data = ::lseek(src, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            return false;
        }
        off_t hole = ::lseek(src, data, SEEK_HOLE);
        if (hole < 0) return false;
        hole = std::min(hole, size);
        if (!copy_range(src, dst, data, hole)) {
            failed = true;
            return true;
        }
        at = hole;
    }
    if (::ftruncate(dst, size) != 0) failed = true;
    return true;
}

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

void copy_content(const SourceFile& source, int dst, const std::string& dst_text,
                  bool& try_reflink) {
    const int src = source.fd.get();
    if (try_reflink) {
        if (::ioctl(dst, FICLONE, src) == 0) return;
        try_reflink = false;  // the file system shares no extents; stop asking
    }
    const off_t size = source.status.st_size;
    // Fewer blocks than the size needs: there are holes to keep.
    const bool sparse = source.status.st_blocks * 512 < size;
    bool failed = false;
    if (sparse && copy_data_segments(src, dst, size, failed) && !failed) return;
    if (failed || !copy_range(src, dst, 0, size)) {
        throw_os_error(errno, "copy " + source.shown() + " to " + dst_text);
    }
}

// A file capability grants its privileges to whoever runs the file: it is the owner's grant, not
// an attribute of the content, and stays behind when the copy has another owner.
constexpr std::string_view FILE_CAPABILITY = "security.capability";

void copy_xattrs(const SourceFile& source, int dst, const std::string& dst_text, bool same_owner) {
    const std::vector<char> names = list_xattrs(source);
    std::vector<char> value;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        if (!same_owner && name == FILE_CAPABILITY) continue;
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
            throw_os_error(errno, "read extended attribute " + support::quote_path(name) + " of " +
                                      source.shown());
        }
        if (::fsetxattr(dst, name, value.data(), static_cast<size_t>(size), 0) != 0 &&
            !xattr_unsupported(errno)) {
            throw_os_error(
                errno, "set extended attribute " + support::quote_path(name) + " on " + dst_text);
        }
    }
}

}  // namespace

void copy_file(const SourceFile& source, int dst, const std::string& dst_text, bool& try_reflink) {
    copy_content(source, dst, dst_text, try_reflink);
    // The copy belongs to whoever runs the sync: a set-user-ID or set-group-ID bit is kept only
    // where the copy has the source's owner or group, so that a sync run by root never turns
    // another user's file into one that runs as root.
    struct stat own {};
    if (::fstat(dst, &own) != 0) throw_os_error(errno, "stat " + dst_text);
    const bool same_owner = own.st_uid == source.status.st_uid;
    mode_t mode = source.status.st_mode & 07777;
    if (!same_owner) mode &= ~static_cast<mode_t>(S_ISUID);
    if (own.st_gid != source.status.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
    if (::fchmod(dst, mode) != 0) throw_os_error(errno, "set permissions of " + dst_text);
    const struct timespec times[2] = {source.status.st_atim, source.status.st_mtim};
    if (::futimens(dst, times) != 0) throw_os_error(errno, "set times of " + dst_text);
    copy_xattrs(source, dst, dst_text, same_owner);
}

}  // namespace sdk::cli::zel_sync::detail

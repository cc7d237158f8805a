#include "sdk/cli/zel_sync/reader.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>

#include "sdk/cli/zel_sync/relpath.hpp"
#include "support/beneath.hpp"
#include "support/failures.hpp"
#include "support/fd.hpp"
#include "support/files.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;
using support::throw_os_error;

namespace sdk::cli::zel_sync::detail {
namespace {

constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// `name` in the directory `dir_fd`, read without moving its access time where the kernel lets
// this process (EPERM: not the file's owner, no CAP_FOWNER; then as any read).
int open_noatime(int dir_fd, const char* name) {
    const int fd = ::openat(dir_fd, name, READ_FLAGS | O_NOATIME);
    if (fd >= 0 || errno != EPERM) return fd;
    return ::openat(dir_fd, name, READ_FLAGS);
}

// openat2 of `path` below `at` with RESOLVE_BENEATH, O_NOATIME where allowed; -1 with errno.
long openat2_noatime(int at, const std::string& path) {
    const long fd = openat2_at(at, path.c_str(), READ_FLAGS | O_NOATIME, RESOLVE_BENEATH);
    if (fd >= 0 || errno != EPERM) return fd;
    return openat2_at(at, path.c_str(), READ_FLAGS, RESOLVE_BENEATH);
}

[[noreturn]] void cannot_read(int err, const SourceFile& file) {
    throw_os_error(err, "cannot read " + file.shown());
}

[[noreturn]] void changed_since(const SourceFile& file) {
    throw support::ValueError("refusing to publish " + file.shown() +
                              ": it was replaced or re-pointed after the sync looked at it");
}

// Status check of a freshly opened file: anything but a regular file is refused.
void require_regular(SourceFile& file) {
    if (::fstat(file.fd.get(), &file.status) != 0) cannot_read(errno, file);
    if (S_ISREG(file.status.st_mode)) return;
    const int err = S_ISDIR(file.status.st_mode) ? EISDIR : EINVAL;
    throw std::system_error(err, std::generic_category(),
                            "cannot read " + file.shown() + " (not a regular file)");
}

// Fills `buf` as far as the file allows, from its current offset; returns the byte count
// (short only at the end).
size_t read_piece(const SourceFile& file, char* buf, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(file.fd.get(), buf + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            cannot_read(errno, file);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// How much of `file` to ask for after `done` bytes: a whole piece, or the rest of the size its
// status gave when that is less, so that a small file takes one read and not a second one that
// only sees its end (a file that grew since it was opened is compared as it was then). A size
// of 0, which pseudo-files show whatever they hold, is no guide: they are read to their end.
size_t piece_wanted(const SourceFile& file, off_t done) {
    const off_t size = file.status.st_size;
    if (size > done && size - done < static_cast<off_t>(READ_PIECE))
        return static_cast<size_t>(size - done);
    return READ_PIECE;
}

// Reads the rest of a file only to prove that it can be read.
void drain(const SourceFile& file, char* buf) {
    while (read_piece(file, buf, READ_PIECE) == READ_PIECE) {
    }
}

// True when `file`, opened as root/rel with links followed, is what root/rel names without
// leaving the root: a link that leads out of the tree (an absolute one, or one through "..")
// fails that test. Where the kernel cannot tell (no openat2), only a name that is no link at
// all counts as beneath: better a text not shown than one shown from outside.
bool lies_beneath(int root_fd, std::string_view rel, const SourceFile& file) {
    const std::string name(rel);
    const long fd = openat2_at(root_fd, name.c_str(), O_PATH | O_CLOEXEC, RESOLVE_BENEATH);
    struct stat st {};
    if (fd >= 0) {
        const bool same = ::fstat(static_cast<int>(fd), &st) == 0 &&
                          st.st_dev == file.status.st_dev && st.st_ino == file.status.st_ino;
        ::close(static_cast<int>(fd));
        return same;
    }
    if (!support::openat2_missing(errno)) return false;
    return ::fstatat(root_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode);
}

// The checkout of `bound`, reached from the builtin root by as many ".." as `below` has
// components and held to its identity (a checkout renamed or replaced since gives none, with
// errno EXDEV); only a link that leads a builtin file out of its directory needs it.
Fd open_checkout(const SourceBound& bound) {
    std::string up;
    for (std::string_view rest = bound.below; !rest.empty(); rest = split_first(rest).rest)
        up += up.empty() ? ".." : "/..";
    if (up.empty()) up = ".";
    Fd fd(::openat(bound.builtin->fd.get(), up.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<DirStatus> status = fd.valid() ? dir_status(fd.get()) : std::nullopt;
    if (!status || status->id != bound.checkout) {
        errno = EXDEV;
        return Fd();
    }
    return fd;
}

bool means_absent(int err) {
    return err == ENOENT || err == ENOTDIR || err == ELOOP || err == EXDEV;
}

}  // namespace

std::string SourceFile::shown() const { return support::quote_path(join(root_text, rel)); }

std::string read_descriptor_bytes(const SourceFile& source) {
    return support::read_open_file(source.fd.get(), source.status, source.shown(),
                                   {support::MAX_TEXT_FILE_BYTES, "an ip.yml descriptor"});
}

bool same_bytes(const SourceFile& a, const SourceFile& b, Reading reading) {
    const bool read_to_end = reading == Reading::to_end;
    // Per thread, so that comparisons on several threads need no allocation each.
    thread_local const std::unique_ptr<Piece> ours_piece(new Piece);
    thread_local const std::unique_ptr<Piece> theirs_piece(new Piece);
    char* const ours = ours_piece->bytes;
    char* const theirs = theirs_piece->bytes;
    if (!read_to_end && a.status.st_size != b.status.st_size) return false;
    for (off_t done = 0;; done += READ_PIECE) {
        const size_t na = read_piece(a, ours, piece_wanted(a, done));
        const size_t nb = read_piece(b, theirs, piece_wanted(b, done));
        if (na != nb || std::memcmp(ours, theirs, na) != 0) {
            if (read_to_end) {
                if (na == READ_PIECE) drain(a, ours);
                if (nb == READ_PIECE) drain(b, theirs);
            }
            return false;
        }
        if (na < READ_PIECE) return true;
    }
}

bool holds_bytes(const SourceFile& file, std::string_view bytes) {
    thread_local const std::unique_ptr<Piece> piece(new Piece);
    char* const buf = piece->bytes;
    for (off_t done = 0;; done += READ_PIECE) {
        const size_t n = read_piece(file, buf, READ_PIECE);
        const size_t at = static_cast<size_t>(done);
        const size_t want = at < bytes.size() ? std::min(READ_PIECE, bytes.size() - at) : 0;
        if (n != want || std::memcmp(buf, bytes.data() + at, n) != 0) return false;
        if (n < READ_PIECE) return true;
    }
}

std::optional<std::string> TreeReader::outside_of(std::string_view rel, const DirId& bound,
                                                  FileId* judged) {
    const std::string name(rel);
    const long beneath =
        openat2_at(root_.fd.get(), name.c_str(), O_PATH | O_CLOEXEC, RESOLVE_BENEATH);
    if (beneath >= 0) {
        const Fd held(static_cast<int>(beneath));
        struct stat st {};
        if (::fstat(held.get(), &st) != 0) throw_os_error(errno, "cannot read " + shown(rel));
        if (judged != nullptr) *judged = file_id(st);
        return std::nullopt;  // the kernel found it without leaving the tree
    }
    // Somewhere else: where the kernel says the file is, and whether the directory that holds
    // it (this very file, by its identity) lies below the bound or the tree.
    const SourceFile file = open(rel);
    if (judged != nullptr) *judged = file_id(file.status);
    const std::optional<std::string> found = support::path_of_descriptor(file.fd.get());
    if (!found) {
        char real[PATH_MAX];
        const SplitPath parts = split(rel);
        const int dir_fd = dirs_.open(parts.dir);
        const ssize_t got =
            dir_fd < 0 ? -1
                       : ::readlinkat(dir_fd, std::string(parts.name).c_str(), real, sizeof real);
        return got > 0 && static_cast<size_t>(got) < sizeof real
                   ? std::string(real, static_cast<size_t>(got))
                   : std::string(rel);
    }
    const std::string& where = *found;
    const SplitPath parts = split(where);
    const Fd dir(::open(parts.dir.empty() ? "/" : std::string(parts.dir).c_str(),
                        O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!dir.valid() ||
        ::fstatat(dir.get(), std::string(parts.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != file.status.st_dev || st.st_ino != file.status.st_ino) {
        return where;
    }
    const std::vector<DirId> up = lineage(dir.get());
    const bool inside = std::find(up.begin(), up.end(), bound) != up.end() ||
                        std::find(up.begin(), up.end(), root_.status.id) != up.end();
    if (inside) return std::nullopt;
    return where;
}

TreeReader::TreeReader(const Root& root, BeneathDirs::Resolution resolution, Mounts mounts)
    : root_(root), dirs_(root.fd.get(), resolution, mounts) {}

SourceFile TreeReader::open_source(std::string_view rel, const SourceBound& bound,
                                   const FileId* judged) {
    SourceFile file{Fd(), {}, root_.text, rel};
    if (bound.builtin != nullptr && stays_beneath(rel) && !rel.empty()) {
        // First beneath the directory that holds it, which this reader keeps open: one component
        // for a file that is no link. A link that leads out of that directory is then opened
        // beneath the checkout.
        const SplitPath parts = split(rel);
        const int dir_fd = dirs_.open(parts.dir);
        long fd = dir_fd < 0 ? -1 : openat2_noatime(dir_fd, std::string(parts.name));
        if (fd < 0 && (dir_fd < 0 || errno == EXDEV || errno == EAGAIN)) {
            const std::string path =
                bound.below.empty() ? std::string(rel) : join(bound.below, rel);
            const Fd checkout = open_checkout(bound);
            fd = checkout.valid() ? openat2_noatime(checkout.get(), path) : -1;
        }
        // EXDEV: a link the kernel does not follow beneath the checkout (an absolute one, or one
        // that leads out); ENOSYS, EPERM: no openat2 here; ENAMETOOLONG: a path longer than one
        // call takes; EAGAIN: renames elsewhere kept racing with a "..". Each is opened as the
        // tree's reader opens it, and the identity decides.
        if (fd >= 0) {
            file.fd = Fd(static_cast<int>(fd));
            require_regular(file);
        } else if (errno != EXDEV && !support::openat2_missing(errno) && errno != ENAMETOOLONG &&
                   errno != EAGAIN) {
            cannot_read(errno, file);
        }
    }
    if (!file.fd.valid()) file = open(rel);
    if (judged != nullptr && file_id(file.status) != *judged) changed_since(file);
    return file;
}

SourceFile TreeReader::open_unlinked_source(std::string_view rel) {
    SourceFile file{Fd(), {}, root_.text, rel};
    const SplitPath parts = split(rel);
    const int dir_fd = stays_beneath(rel) && !parts.name.empty() ? dirs_.open(parts.dir) : -1;
    if (dir_fd < 0) return open(rel);  // whatever is wrong is said as an open says it
    const std::string name(parts.name);
    long fd = openat2_at(dir_fd, name.c_str(), READ_FLAGS | O_NOATIME,
                         RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
    if (fd < 0 && errno == EPERM)
        fd = openat2_at(dir_fd, name.c_str(), READ_FLAGS, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
    if (fd < 0 && errno == ELOOP) changed_since(file);
    if (fd < 0 && !support::openat2_missing(errno)) cannot_read(errno, file);
    if (fd < 0) {
        // No openat2: the name itself, not followed if it is a link.
        fd = ::openat(dir_fd, name.c_str(), READ_FLAGS | O_NOFOLLOW);
        if (fd < 0 && errno == ELOOP) changed_since(file);
        if (fd < 0) cannot_read(errno, file);
    }
    file.fd = Fd(static_cast<int>(fd));
    require_regular(file);
    return file;
}

SourceFile TreeReader::open(std::string_view rel) {
    return std::move(*open_file(rel, Missing::fail));
}

std::optional<SourceFile> TreeReader::open_if_regular(std::string_view rel) {
    return open_file(rel, Missing::absent);
}

std::optional<SourceFile> TreeReader::open_file(std::string_view rel, Missing missing) {
    SourceFile file{Fd(), {}, root_.text, rel};
    const SplitPath parts = split(rel);
    const bool bad_name = parts.name.empty() || !stays_beneath(rel);
    const int dir_fd = bad_name ? -1 : dirs_.open(parts.dir);
    if (bad_name) errno = EXDEV;
    if (dir_fd >= 0) file.fd = Fd(open_noatime(dir_fd, std::string(parts.name).c_str()));
    if (!file.fd.valid()) {
        if (missing == Missing::absent && means_absent(errno) && !bad_name) return std::nullopt;
        cannot_read(errno, file);
    }
    if (missing == Missing::fail) {
        require_regular(file);
    } else {
        if (::fstat(file.fd.get(), &file.status) != 0) cannot_read(errno, file);
        if (!S_ISREG(file.status.st_mode)) return std::nullopt;
    }
    return file;
}

PairOutcome same_file(TreeReader& a, TreeReader& b, std::string_view rel) noexcept {
    try {
        const SourceFile fa = a.open(rel);
        const SourceFile fb = b.open(rel);
        return {same_bytes(fa, fb, Reading::to_end), nullptr};
    } catch (...) {
        return {false, std::current_exception()};
    }
}

namespace {

Descriptor read_opened(int root_fd, std::string_view rel, const SourceFile& file,
                       TreeReader::Outside outside) {
    Descriptor d;
    d.beneath = lies_beneath(root_fd, rel, file);
    if (d.beneath || outside == TreeReader::Outside::read) d.bytes = read_descriptor_bytes(file);
    return d;
}

}  // namespace

Descriptor TreeReader::read_descriptor(std::string_view rel, Outside outside) {
    return read_opened(root_.fd.get(), rel, open(rel), outside);
}

std::optional<Descriptor> TreeReader::read_descriptor_if_regular(std::string_view rel,
                                                                 Outside outside) {
    const std::optional<SourceFile> file = open_if_regular(rel);
    if (!file) return std::nullopt;
    return read_opened(root_.fd.get(), rel, *file, outside);
}

std::string descriptor_text(std::string_view bytes) { return support::decode_utf8_text(bytes); }

}  // namespace sdk::cli::zel_sync::detail

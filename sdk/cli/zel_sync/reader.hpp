#pragma once
// The gate's reading side: how check and sync open and read the files of either tree.
//
// Every file is opened with O_NONBLOCK and must then be a regular file (fstat), so a FIFO or a
// device swapped in for a shared file fails the run instead of hanging it. Directories below
// the root are resolved without following links (BeneathDirs); the file itself may be a link
// to a regular file, which is read through. Every failure reads "cannot read <path>: <reason>".
//
// Files are opened with O_NOATIME where the kernel allows it (the file's owner, or a process
// with CAP_FOWNER; elsewhere the open is made again without it), so that reading a builtin file
// for a comparison or a copy does not move the access time that its copies carry: a copy's
// times are the source's as they were before the run, whichever thread read it first. Where
// O_NOATIME is refused, a read may move the atime under relatime, and a copy made after another
// read of the same file carries the moved one.
//
// Builtin files that a sync publishes are opened beneath their directory, or for a link that
// leads out of it beneath the SDK checkout (open_source: openat2 with RESOLVE_BENEATH, so links
// inside the checkout are followed and the kernel refuses any that lead out of it), and must be
// the very file the plan judged (device and inode): a file replaced or a link re-pointed since
// is refused, naming it.
//
// One TreeReader serves one thread; same_file() is a self-contained comparison of one pair,
// so that pairs can be handed to workers, each with its own two readers.

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/cli/zel_sync/beneath.hpp"

namespace sdk::cli::zel_sync::detail {

// The size of the pieces in which files are read and compared.
inline constexpr size_t READ_PIECE = size_t{1} << 17;

// A buffer that reads land in, aligned to a page. The kernel copies a file's cached pages
// with `rep movsb`, which on some processors runs several times slower when the destination
// lies a few bytes past a page boundary relative to the source; a plain allocation of this
// size is mapped on its own and starts 16 bytes into a page, exactly such a spot (see
// bench/README.md).
struct Piece {
    alignas(4096) char bytes[READ_PIECE];
};

// A regular file open for reading, with its status as it was when opened (copies take
// permission bits and times from it). Its path text, needed only for messages, is put together
// on demand from the root text and the relative path, which must outlive it.
struct SourceFile {
    Fd fd;
    struct stat status {};
    std::string_view root_text;
    std::string_view rel;

    // The file's path text as messages show it (support::quote_path).
    [[nodiscard]] std::string shown() const;
};

// The whole content of `source` from its start, at most support::MAX_TEXT_FILE_BYTES: a larger
// file fails at once (support::FileTooLarge, "cannot read <path> (larger than 16 MiB, the most
// an ip.yml descriptor may hold)") instead of filling memory, whatever its status says (a
// pseudo-file shows a size of 0). Throws when a read fails.
[[nodiscard]] std::string read_descriptor_bytes(const SourceFile& source);

// A tree's descriptor as read: its bytes, and whether it really lies beneath its tree root. A
// symbolic link can lead it anywhere (to /proc/self/environ, to a file of the user's); such a
// descriptor's text is never shown or carried into the public tree.
struct Descriptor {
    std::string bytes;
    bool beneath = true;
};

// How far same_bytes() reads: to the first difference, or both files to their end whatever the
// answer, so that a file that cannot be read always fails.
enum class Reading { to_difference, to_end };

// True when the two files hold the same bytes, read as `reading` says. The end is the size the
// file's status gave when it was opened (a file that grew since is compared as it was), or the
// end of file for a size of 0. Throws when a read fails.
[[nodiscard]] bool same_bytes(const SourceFile& a, const SourceFile& b, Reading reading);

// True when the file holds exactly `bytes` (read from its start up to the first difference).
// Throws when a read fails.
[[nodiscard]] bool holds_bytes(const SourceFile& file, std::string_view bytes);

// What a file is, whatever path names it: its device and inode numbers.
using FileId = DirId;

// The identity of an open file's status.
[[nodiscard]] inline FileId file_id(const struct stat& status) noexcept {
    return {status.st_dev, status.st_ino};
}

// Where the builtin files that a sync publishes may lie: the SDK checkout, reached from the
// builtin root (which lies at `below` in it; "" when the builtin tree is the bound itself) and
// known by its identity.
struct SourceBound {
    const Root* builtin = nullptr;
    DirId checkout;
    std::string below;
};

class TreeReader {
  public:
    // Reads the tree `root` (which must outlive this) through its descriptor; with
    // Mounts::refused no directory on another mount than the root's is opened.
    explicit TreeReader(const Root& root,
                        BeneathDirs::Resolution resolution = BeneathDirs::Resolution::beneath,
                        Mounts mounts = Mounts::crossed);
    TreeReader(const TreeReader&) = delete;
    TreeReader& operator=(const TreeReader&) = delete;

    [[nodiscard]] const std::string& root_text() const noexcept { return root_.text; }

    // root/rel ("/"-joined, which must outlive the result). Throws when it cannot be opened or
    // is no regular file.
    [[nodiscard]] SourceFile open(std::string_view rel);

    // root/rel when it is a regular file; none when it is missing, is something else or lies
    // behind a symbolic link on the way. Throws when it exists but cannot be opened.
    [[nodiscard]] std::optional<SourceFile> open_if_regular(std::string_view rel);

    // The builtin file root/rel as a sync publishes it, opened with openat2(RESOLVE_BENEATH)
    // beneath its directory or, for a link that leads out of it, beneath the checkout of
    // `bound`; for a link the kernel will not follow that way (an absolute one), as open()
    // opens it. With `judged` it must be that file:
    // one replaced or re-pointed since is refused (a value failure naming it). Throws as open()
    // does.
    [[nodiscard]] SourceFile open_source(std::string_view rel, const SourceBound& bound,
                                         const FileId* judged);

    // The builtin file root/rel that the plan saw as a regular file and no link (a new file it
    // did not open), opened with openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS): a link put in
    // its place since is refused as open_source() refuses a file replaced. Throws as open()
    // does.
    [[nodiscard]] SourceFile open_unlinked_source(std::string_view rel);

    // The descriptor root/rel (a name in the root), read whole (read_descriptor_bytes); one
    // that lies outside the tree is read only with `Outside::read`, else its bytes stay empty.
    // Throws as open() does when it is no regular file.
    enum class Outside { read, skip };
    [[nodiscard]] Descriptor read_descriptor(std::string_view rel, Outside outside);
    // The same, or none when it is missing or no regular file.
    [[nodiscard]] std::optional<Descriptor> read_descriptor_if_regular(std::string_view rel,
                                                                       Outside outside);

    // A descriptor of the directory root/dir, valid until the next call of this reader; -1
    // with errno set when it cannot be opened (see BeneathDirs::open).
    [[nodiscard]] int dir(std::string_view dir) { return dirs_.open(dir); }

    // Where root/rel, a file reached through a symbolic link, really lies when that is outside
    // both this tree and the directory `bound` (the SDK checkout): the path the kernel names it
    // by. None when it lies inside either. A file whose place cannot be told (no openat2 and no
    // /proc) counts as outside, named by its link's text. Throws when root/rel cannot be opened.
    // The file judged is put in `judged` when given.
    [[nodiscard]] std::optional<std::string> outside_of(std::string_view rel, const DirId& bound,
                                                        FileId* judged = nullptr);
    // root/rel as messages show it.
    [[nodiscard]] std::string shown(std::string_view rel) const { return root_.shown(rel); }

  private:
    enum class Missing { fail, absent };
    std::optional<SourceFile> open_file(std::string_view rel, Missing missing);

    const Root& root_;
    BeneathDirs dirs_;
};

// A reader of each tree, as every thread that compares the two trees' files keeps them.
// A sync's public reader refuses mount points on the way (Mounts::refused): what it opens is
// where the sync writes.
struct TreeReaders {
    TreeReaders(const Root& builtin_tree, const Root& public_tree,
                Mounts public_mounts = Mounts::crossed)
        : builtin_side(builtin_tree),
          public_side(public_tree, BeneathDirs::Resolution::beneath, public_mounts) {}
    TreeReader builtin_side;
    TreeReader public_side;
};

// The comparison of one path in two trees: its answer, or the failure that stopped it.
struct PairOutcome {
    bool same = false;
    std::exception_ptr failure;
};

// Compares root/rel of both readers byte for byte, each file read to its end. Never throws.
[[nodiscard]] PairOutcome same_file(TreeReader& a, TreeReader& b, std::string_view rel) noexcept;

// A descriptor's bytes as text: UTF-8 with undecodable bytes replaced by U+FFFD, and every
// "\r\n" or lone "\r" read as "\n".
[[nodiscard]] std::string descriptor_text(std::string_view bytes);

}  // namespace sdk::cli::zel_sync::detail

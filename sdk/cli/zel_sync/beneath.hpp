#pragma once
// Tree roots opened once, and directories below a root opened so that they never lie outside it.
//
// A root is opened once, when the run starts (open_root): its descriptor, identity and path text
// travel together as a Root, and every stage reaches the tree through that descriptor. No stage
// opens a root by its path text again, so a rename of the path while the run goes on cannot
// change which directory is worked on.
//
// A directory path below the root is resolved relative to the root's descriptor with symbolic
// links refused on the way (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or openat one
// component at a time with O_NOFOLLOW where openat2 is not available). Paths longer than the
// kernel takes in one call are resolved in pieces, so a tree of any depth can be reached, and
// only the directory last opened stays open: a tree's depth never costs descriptors.
//
// The public tree is written on its root's mount alone: there the resolution also refuses to
// cross a mount point (RESOLVE_NO_XDEV, or the mount id of every component compared with the
// root's), so a file system mounted on a public directory while a sync runs is a border the
// sync stops at (EXDEV), never one it writes or deletes beyond.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fd.hpp"

namespace sdk::cli::zel_sync::detail {

using support::Fd;

// What a directory is, whatever path names it: its device and inode numbers.
struct DirId {
    dev_t dev = 0;
    ino_t ino = 0;
    friend bool operator==(const DirId&, const DirId&) = default;
};

// A directory's identity and the mount it lies on (the mount id where the kernel gives one,
// otherwise its device number stands in).
struct DirStatus {
    DirId id;
    std::uint64_t mount = 0;
    bool mount_known = false;
    // True when both lie on one mount.
    [[nodiscard]] bool same_mount(const DirStatus& other) const noexcept {
        return mount_known && other.mount_known ? mount == other.mount : id.dev == other.id.dev;
    }
};

// The status of the directory open as `fd`; none, with errno set, when it cannot be taken.
[[nodiscard]] std::optional<DirStatus> dir_status(int fd) noexcept;

// The identities of the directory `fd` and of every directory above it, up to the top of the
// file system as this process sees it, found by going up through "..": what a directory really
// lies in, whatever path, link or bind mount named it. Stops early, with what it has, where a
// parent cannot be opened.
[[nodiscard]] std::vector<DirId> lineage(int fd);

// A tree root, opened once (for reading where it may be read, else O_PATH: even a directory that
// may not be read can then be named).
struct Root {
    Fd fd;
    DirStatus status;
    std::string text;  // the path text, for messages only

    // root/rel as messages show it (support::quote_path).
    [[nodiscard]] std::string shown(std::string_view rel = {}) const;
    // A new descriptor of the root itself, for reading its entries from their start; invalid,
    // with errno set, when it cannot be had.
    [[nodiscard]] Fd reopen() const noexcept;
};

// Opens the directory `path` (links in it followed: the caller chose it). Throws the
// operating-system failure "cannot open <path>" when it cannot.
[[nodiscard]] Root open_root(const std::filesystem::path& path);
// The same for the directory `below` of the directory open as `at` (AT_FDCWD: the working
// directory), shown as `path`.
[[nodiscard]] Root open_root(int at, const char* below, const std::filesystem::path& path);

// A directory that BeneathDirs::open_creating() made, and the directory it was made in.
struct MadeDir {
    DirId self;
    DirId parent;
};

// openat2(2) of `path` relative to `at` with `flags` and `resolve` (RESOLVE_*); -1 with errno set
// when it fails. A resolution through ".." under RESOLVE_BENEATH that the kernel gave up because
// a rename or a mount elsewhere in the system raced with it (EAGAIN) is made again, a bounded
// number of times.
[[nodiscard]] long openat2_at(int at, const char* path, std::uint64_t flags,
                              std::uint64_t resolve) noexcept;

// Whether a resolution may cross into another mount than the root's.
enum class Mounts { crossed, refused };

// The directory `rel` below the directory `from`, links refused on the way (see above); an
// invalid descriptor with errno set when it cannot be opened.
[[nodiscard]] Fd open_dir_below(int from, std::string_view rel, Mounts mounts = Mounts::crossed);

// The first directory on the way from the root `root_fd` to root/dir (itself included) that
// lies on another mount than the root, as a "/"-joined path; none when there is none (or the
// way cannot be followed). Names the border that a resolution with Mounts::refused met.
[[nodiscard]] std::optional<std::string> mount_on_way(int root_fd, std::string_view dir);

class BeneathDirs {
  public:
    // How paths below the root are resolved: openat2 when the kernel has it (falling back by
    // itself when it does not), or always one component at a time.
    enum class Resolution { beneath, component_walk };

    // `root_fd` must outlive this. With Mounts::refused no directory on another mount than the
    // root's is opened.
    explicit BeneathDirs(int root_fd, Resolution resolution = Resolution::beneath,
                         Mounts mounts = Mounts::crossed);

    // A descriptor of root/dir ("/"-joined; the root itself for the empty path), valid until
    // the next call; -1 with errno set when it cannot be opened. A symbolic link on the way
    // gives ELOOP; an empty, "." or ".." component gives EXDEV, and so does a mount point on
    // the way under Mounts::refused (mount_on_way() names it).
    int open(std::string_view dir) { return get(dir, false); }

    // open() that first creates the missing directories (0777 less the umask), each one
    // added to `made` when that is given.
    int open_creating(std::string_view dir, std::vector<MadeDir>* made = nullptr) {
        return get(dir, true, made);
    }

  private:
    int get(std::string_view dir, bool create, std::vector<MadeDir>* made = nullptr);

    int root_fd_;
    bool try_openat2_;
    // Under Mounts::refused: the root's status, which every directory opened shares its mount
    // with.
    std::optional<DirStatus> one_mount_;
    std::optional<std::string> cached_dir_;
    Fd cached_fd_;
};

}  // namespace sdk::cli::zel_sync::detail

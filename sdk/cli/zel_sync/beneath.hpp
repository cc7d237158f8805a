#pragma once
// Directories below a tree root, opened so that they can never lie outside it.
//
// A directory path below the root is resolved relative to the root's descriptor with symbolic
// links refused on the way (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or openat one
// component at a time with O_NOFOLLOW where openat2 is not available). Paths longer than the
// kernel takes in one call are resolved in pieces, so a tree of any depth can be reached, and
// only the directory last opened stays open: a tree's depth never costs descriptors.

#include <sys/types.h>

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

// A directory that BeneathDirs::open_creating() made, and the directory it was made in.
struct MadeDir {
    DirId self;
    DirId parent;
};

// Opens `path` as a directory (links in it followed: the caller chose it). Throws the
// operating-system failure "<verb> <path>" when it cannot.
[[nodiscard]] Fd open_root(const std::string& path_text, std::string_view verb);

class BeneathDirs {
  public:
    // How paths below the root are resolved: openat2 when the kernel has it (falling back by
    // itself when it does not), or always one component at a time.
    enum class Resolution { beneath, component_walk };

    // `root_fd` must outlive this.
    explicit BeneathDirs(int root_fd, Resolution resolution = Resolution::beneath)
        : root_fd_(root_fd), try_openat2_(resolution == Resolution::beneath) {}

    // A descriptor of root/dir ("/"-joined; the root itself for the empty path), valid until
    // the next call; -1 with errno set when it cannot be opened. A symbolic link on the way
    // gives ELOOP; an empty, "." or ".." component gives EXDEV.
    int open(std::string_view dir) { return get(dir, false); }

    // open() that first creates the missing directories (0777 less the umask), each one
    // added to `made` when that is given.
    int open_creating(std::string_view dir, std::vector<MadeDir>* made = nullptr) {
        return get(dir, true, made);
    }

    // Drops the kept descriptor (after the directory it names was removed or replaced).
    void forget() noexcept;

  private:
    int get(std::string_view dir, bool create, std::vector<MadeDir>* made = nullptr);
    int descend(int from, std::string_view rest, bool create, Fd& out, std::vector<MadeDir>* made);
    int walk_components(int from, std::string_view rest, bool create, Fd& out,
                        std::vector<MadeDir>* made);

    int root_fd_;
    bool try_openat2_;
    std::optional<std::string> cached_dir_;
    Fd cached_fd_;
};

}  // namespace sdk::cli::zel_sync::detail

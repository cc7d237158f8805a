#pragma once
// The one walk of the gate: a directory listed through its descriptor, and an explicit-stack walk
// below a directory that the shared-set walk (shared_files.hpp), the plan and the writer all
// use.
//
// The walk holds the descriptors of the directory it is in, of a few directories above it and of
// the one it started from, never more, whatever the depth: it goes down by opening a name of the
// directory it is in (links refused), and back up to a directory it no longer holds through
// "..", checked against the identity it remembered on the way down, so a directory moved while
// the walk goes on fails the walk instead of leading it elsewhere. Where descriptors run short
// it lets go of the ones above. Memory grows with the number of entries (the stack keeps each
// directory's remaining names), and a chain of any depth costs time in proportion to its depth.

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/trees.hpp"

namespace sdk::cli::zel_sync::detail {

// One name of a listed directory and what the listing says it is (DT_REG, DT_DIR, DT_LNK, ...,
// or DT_UNKNOWN where the file system does not say).
struct Listed {
    std::string name;
    unsigned char type;
    ino_t ino;
};

// Every name in the directory `fd` ("." and ".." left out), read through that descriptor from
// where it stands (a freshly opened directory: from its start). False with errno set when the
// listing fails.
[[nodiscard]] bool list_directory(int fd, std::vector<Listed>& out) noexcept;

// How a walk goes through a directory: looking at everything in it, or at its directories alone
// (the shared-set walk below an excluded or ignored name). A directory keeps its mode for what is
// listed in it; visitors that need no such distinction leave it at `everything`.
enum class WalkMode : std::uint8_t { everything, directories_only };

// What a walk visits in a directory: a file, or a directory to go down into, with the mode its
// listing is taken in.
struct WalkItem {
    std::string name;
    bool is_dir = false;
    bool is_link = false;  // a file reached through a symbolic link
    WalkMode mode = WalkMode::everything;
    friend bool operator<(const WalkItem& a, const WalkItem& b) { return a.name < b.name; }
};

// A directory the walk starts in: its descriptor (O_RDONLY, for listing) and status.
struct WalkStart {
    Fd fd;
    DirStatus status;
};

// The directory `name` in the directory `at` (links refused), opened for a walk; an invalid
// descriptor with errno set when it cannot be.
[[nodiscard]] WalkStart open_walk_dir(int at, const char* name);

// What a walk does at each place it comes to.
class WalkVisitor {
  public:
    virtual ~WalkVisitor() = default;
    // Of the names `listed` in the directory `fd` (root-relative path `dir`, "" for the root),
    // the items that the walk visits, in the order it visits them.
    virtual void take(int fd, const std::string& dir, WalkMode mode, std::vector<Listed>& listed,
                      std::vector<WalkItem>& items) = 0;
    // An item that is no directory.
    virtual void file(const std::string& dir, const WalkItem& item) = 0;
    // A directory item that could not be opened (errno `err`) in the directory `at`: true to go
    // on without it, false to fail the walk with "cannot list".
    virtual bool pass_over(int at, const std::string& dir, const WalkItem& item, int err) = 0;
    // A directory opened (as `fd`), before it is listed: true to walk into it, false to pass over
    // it (throw to refuse it).
    virtual bool entered(int fd, const std::string& rel, const DirStatus& status,
                         WalkMode mode) = 0;
    // A directory below the start whose items were all visited, with its parent's descriptor.
    virtual void left(int parent_fd, const std::string& name) {
        (void)parent_fd;
        (void)name;
    }
    // rel as failures name it.
    [[nodiscard]] virtual std::string shown(std::string_view rel) const = 0;
};

// Walks every directory below `start` (whose root-relative path is `dir`, "" for the root),
// depth first, each directory's items in the visitor's order. Throws what the visitor throws,
// "cannot list <dir>" when a listing fails, and "cannot walk <dir>: it moved meanwhile" when ".."
// no longer leads where the walk came from.
void walk_below(const WalkStart& start, std::string dir, WalkMode mode, WalkVisitor& visitor);

}  // namespace sdk::cli::zel_sync::detail

#pragma once
// The only writer of the gate: writes below the public tree that can never leave it.
//
// Every directory below the root is opened through BeneathDirs (symbolic links and mount points
// refused on the way), so neither a link planted inside the tree nor a file system mounted on
// one of its directories while the sync runs can redirect a write or a deletion to a file
// elsewhere. Every write goes to a temporary file in the destination's directory and is renamed
// over the destination, so each destination holds either its old content or its new content,
// never a mixture. Reading the public tree is the TreeReader's work, and what the plan looks at
// before the writes it sees through its own view (PublicView): the writer opens every directory
// in its turn, so a mount placed on one after the plan looked at it is met as the border it is.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/reader.hpp"
#include "sdk/cli/zel_sync/stage.hpp"

namespace sdk::cli::zel_sync::detail {

class PublicTree {
  public:
    using Resolution = BeneathDirs::Resolution;

    // Writes below the opened root `root` (which must outlive this).
    explicit PublicTree(const Root& root, Resolution resolution = Resolution::beneath);

    PublicTree(const PublicTree&) = delete;
    PublicTree& operator=(const PublicTree&) = delete;

    // Takes the exclusive lock that keeps a second writer out of the tree for as long as this
    // object lives (flock on the root's descriptor: no file is added). Waits up to `wait_ms`
    // for a writer that holds it, then throws.
    void lock(int wait_ms);
    // Throws the failure that lock() meets on a root it cannot lock (one that may not be read),
    // so that a dry run fails where the sync does.
    void require_lockable() const;

    // Paths below the root are "/"-joined texts; one with an empty, "." or ".." component is
    // refused.

    // Replaces root/rel with `content`. An existing regular file keeps its permission bits; a
    // new file (or one that replaces a link) gets 0666 less the umask. The file and its
    // directory are flushed to disk before this returns.
    void write_durable(std::string_view rel, std::string_view content);

    // Replaces root/rel with a copy of `source`: content (holes kept), then permission bits,
    // access and modification times and extended attributes (where the file systems keep
    // them). Missing parent directories are created.
    void copy_in(std::string_view rel, SourceFile& source);

    // The root's descriptor: copies are staged on its file system (StagedCopy).
    [[nodiscard]] int root_fd() const noexcept { return root_.fd.get(); }

    // Puts `copy` in place as root/rel, creating the missing parent directories as copy_in()
    // does; `nothing_there` says that no file is expected at root/rel. False when the copy
    // cannot be put there, or would not come out as a file made in its turn there (nothing is
    // left behind): the caller then copies the file with copy_in().
    [[nodiscard]] bool put_staged(std::string_view rel, StagedCopy& copy, bool nothing_there);

    // Deletes root/rel (a link is deleted itself, never its target).
    void remove(std::string_view rel);

    // Removes the directory root/rel and every directory below it, which must hold nothing
    // else (throws when something else is there, or when the tree is moved meanwhile). Goes
    // down and back up through the descriptors it holds, so a chain of any depth costs time in
    // proportion to its depth and a few descriptors. A rel that is gone already is no failure.
    void remove_empty_tree(std::string_view rel);

    // root/rel as messages show it (support::quote_path).
    [[nodiscard]] std::string shown(std::string_view rel) const;

    // The status of the root, whose mount is the only one written on.
    [[nodiscard]] const DirStatus& root_status() const noexcept { return root_.status; }
    // Throws the failure that stops a sync at root/at, a mount point that came during the run.
    [[noreturn]] void throw_mounted(std::string_view at) const;

  private:
    // Gives the unnamed file `fd` the name `name` in the directory `dir_fd`; -1 with errno set
    // (EEXIST when the name is taken).
    int link_unnamed(int fd, int dir_fd, const char* name);

    // The failure of a directory root/dir that could not be opened or made (errno `err`).
    [[noreturn]] void throw_dir_error(int err, std::string_view dir) const;
    int make_dir(std::string_view dir);
    int existing_dir(std::string_view dir);
    // True when a file made in the directory `anchor` is what a file made in `dir_fd` would
    // be: the same directory, or one that this writer made below it, directly or through
    // directories it made, each of which took what it passes on to new files (group, default
    // ACL) from the one it was made in.
    [[nodiscard]] bool same_as_made_in(int dir_fd, const DirId& anchor) const;

    const Root& root_;
    BeneathDirs dirs_;
    bool try_reflink_ = true;
    // Whether linkat(AT_EMPTY_PATH) works here: it needs a capability on kernels before 6.10,
    // and there the /proc link of the descriptor serves instead.
    bool empty_path_works_ = true;
    // The directories this writer made, each with the directory it was made in.
    struct DirIdHash {
        size_t operator()(const DirId& id) const noexcept {
            return std::hash<ino_t>{}(id.ino) ^ (std::hash<dev_t>{}(id.dev) << 1);
        }
    };
    std::unordered_map<DirId, DirId, DirIdHash> made_;
};

}  // namespace sdk::cli::zel_sync::detail

#include "sdk/cli/zel_sync/writer.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/cli/zel_sync/copy.hpp"
#include "sdk/cli/zel_sync/relpath.hpp"
#include "sdk/cli/zel_sync/walk.hpp"
#include "support/failures.hpp"
#include "support/fd.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"
#include "support/temp_file.hpp"

namespace fs = std::filesystem;
using support::throw_os_error;

namespace sdk::cli::zel_sync::detail {
namespace {

// The directory part and the file name of a root-relative path; refuses anything that could
// step out of the tree ("..", ".", an empty component, an absolute path).
std::pair<std::string_view, std::string> split_rel(std::string_view rel) {
    if (rel.empty() || !stays_beneath(rel)) {
        throw_os_error(EXDEV,
                       "refusing a path outside the public tree: " + support::quote_path(rel));
    }
    const SplitPath parts = split(rel);
    return {parts.dir, std::string(parts.name)};
}

}  // namespace

void PublicTree::throw_dir_error(int err, std::string_view dir) const {
    if (err == ELOOP) {
        throw_os_error(err, "refusing to write below " + shown(dir) +
                                ": a directory on the way is a symbolic link");
    }
    if (err == EXDEV) {
        // Paths that could leave the tree are refused before any resolution: what is left is
        // a mount point, which the walk before the plan did not meet, so it came meanwhile.
        if (const std::optional<std::string> at = mount_on_way(root_.fd.get(), dir))
            throw_mounted(*at);
        throw_os_error(err, "refusing a path outside the public tree: " + shown(dir));
    }
    throw_os_error(err, "create directory " + shown(dir));
}

void PublicTree::throw_mounted(std::string_view at) const {
    throw_os_error(EXDEV, "stopping at " + shown(at) +
                              ": a file system was mounted there during the sync, and the sync "
                              "does not write beyond a mount point");
}

namespace {

// A temporary file for a write into the directory `dir_fd`.
support::TempFile temp_file(int dir_fd, mode_t mode, const std::string& dir_text) {
    std::optional<support::TempFile> temp =
        support::TempFile::create(dir_fd, TEMP_PREFIX, TEMP_SUFFIX, mode);
    if (!temp) throw_os_error(errno, "create a temporary file in " + dir_text);
    return std::move(*temp);
}

// Closes the complete temporary file and renames it over `name` beside it.
void put_in_place(support::TempFile& temp, const std::string& name, const std::string& dst_text) {
    if (!temp.close()) throw_os_error(errno, "write " + dst_text);
    if (!temp.rename_to(name)) throw_os_error(errno, "replace " + dst_text);
}

}  // namespace

PublicTree::PublicTree(const Root& root, Resolution resolution)
    : root_(root), dirs_(root.fd.get(), resolution, Mounts::refused) {}

void PublicTree::require_lockable() const {
    // The lock needs the root open for reading; a root that may not be read is open as O_PATH.
    const int flags = ::fcntl(root_.fd.get(), F_GETFL);
    if (flags < 0 || (flags & O_PATH) != 0)
        throw_os_error(EACCES, "cannot lock " + shown("") + " for the sync: it may not be read");
}

void PublicTree::lock(int wait_ms) {
    require_lockable();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (::flock(root_.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK)
            throw_os_error(errno, "cannot lock " + shown("") + " for the sync");
        if (std::chrono::steady_clock::now() >= deadline) {
            throw_os_error(errno, "another sync is writing " + shown("") +
                                      "; refusing to run beside it (try again when it is done)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string PublicTree::shown(std::string_view rel) const { return root_.shown(rel); }

int PublicTree::make_dir(std::string_view dir) {
    const int fd = dirs_.open(dir);
    if (fd >= 0) return fd;
    if (errno != ENOENT) throw_dir_error(errno, dir);
    std::vector<MadeDir> made;
    const int created = dirs_.open_creating(dir, &made);
    for (const MadeDir& m : made) made_.insert_or_assign(m.self, m.parent);
    if (created < 0) throw_dir_error(errno, dir);
    return created;
}

int PublicTree::existing_dir(std::string_view dir) {
    const int fd = dirs_.open(dir);
    if (fd < 0) {
        if (errno == ELOOP || errno == EXDEV) throw_dir_error(errno, dir);
        throw_os_error(errno, "open directory " + shown(dir));
    }
    return fd;
}

void PublicTree::write_durable(std::string_view rel, std::string_view content) {
    const auto [dir, name] = split_rel(rel);
    const std::string dst_text = shown(rel);
    const int dir_fd = make_dir(dir);
    std::optional<mode_t> keep_mode;
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(st.st_mode)) keep_mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw_os_error(errno, "stat " + dst_text);
    }
    // A new file is created as a plain write would create it: 0666 less the umask.
    support::TempFile temp = temp_file(dir_fd, keep_mode ? 0600 : 0666, shown(dir));
    if (!support::write_all(temp.fd(), content)) throw_os_error(errno, "write " + dst_text);
    if (keep_mode && ::fchmod(temp.fd(), *keep_mode) != 0) {
        throw_os_error(errno, "set permissions of " + dst_text);
    }
    // The exempt parts of the public descriptor exist nowhere else: make the new one durable
    // before it replaces the old, and the rename durable after.
    if (::fsync(temp.fd()) != 0) throw_os_error(errno, "flush " + dst_text);
    put_in_place(temp, name, dst_text);
    const Fd dir_itself(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_itself.valid() || ::fsync(dir_itself.get()) != 0)
        throw_os_error(errno, "flush directory " + shown(dir));
}

void PublicTree::copy_in(std::string_view rel, SourceFile& source) {
    const auto [dir, name] = split_rel(rel);
    const std::string dst_text = shown(rel);
    const int dir_fd = make_dir(dir);
    support::TempFile temp = temp_file(dir_fd, 0600, shown(dir));
    copy_file(source, temp.fd(), dst_text, try_reflink_);
    put_in_place(temp, name, dst_text);
}

int PublicTree::link_unnamed(int fd, int dir_fd, const char* name) {
    if (empty_path_works_) {
        if (::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
        empty_path_works_ = false;
    }
    return ::linkat(AT_FDCWD, support::descriptor_path(fd).c_str(), dir_fd, name,
                    AT_SYMLINK_FOLLOW);
}

bool PublicTree::put_staged(std::string_view rel, StagedCopy& copy, bool nothing_there) {
    const auto [dir, name] = split_rel(rel);
    const int dir_fd = make_dir(dir);
    if (!same_as_made_in(dir_fd, copy.anchor())) return false;
    Fd file = copy.release_file();
    // Where nothing stands yet, the complete file takes its name at once: no reader can see a
    // part of it, and one directory change is saved.
    if (nothing_there) {
        if (link_unnamed(file.get(), dir_fd, name.c_str()) == 0) {
            if (file.close() == 0) return true;
            ::unlinkat(dir_fd, name.c_str(), 0);  // ours, made a moment ago
            return false;
        }
        if (errno != EEXIST) return false;
    }
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        temp = support::temp_name(TEMP_PREFIX, TEMP_SUFFIX);
        if (link_unnamed(file.get(), dir_fd, temp.c_str()) == 0) break;
        if (errno != EEXIST || attempt == 100) return false;
    }
    if (file.close() != 0 || ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
        ::unlinkat(dir_fd, temp.c_str(), 0);
        return false;
    }
    return true;
}

bool PublicTree::same_as_made_in(int dir_fd, const DirId& anchor) const {
    struct stat st {};
    if (::fstat(dir_fd, &st) != 0) return false;
    // Up from the directory through the ones made here, to the anchor they were made below
    // (at most as many steps as were made: a loop cannot hold it).
    DirId at{st.st_dev, st.st_ino};
    for (size_t steps = 0; at != anchor; ++steps) {
        const auto it = made_.find(at);
        if (it == made_.end() || steps == made_.size()) return false;
        at = it->second;
    }
    return true;
}

void PublicTree::remove(std::string_view rel) {
    const auto [dir, name] = split_rel(rel);
    const int dir_fd = existing_dir(dir);
    if (::unlinkat(dir_fd, name.c_str(), 0) != 0) throw_os_error(errno, "delete " + shown(rel));
}

namespace {

// The walk that removes a directory in the way: every directory below it goes once it is empty;
// anything else in it stops the removal.
class EmptyTreeRemoval final : public WalkVisitor {
  public:
    EmptyTreeRemoval(const PublicTree& tree, std::string shown_top)
        : tree_(tree), shown_top_(std::move(shown_top)) {}

    void take(int fd, const std::string& dir, WalkMode mode, std::vector<Listed>& listed,
              std::vector<WalkItem>& items) override {
        (void)dir;
        (void)mode;
        for (Listed& e : listed) {
            struct stat st {};
            const bool is_dir =
                e.type == DT_DIR || (e.type == DT_UNKNOWN &&
                                     ::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                     S_ISDIR(st.st_mode));
            if (!is_dir) {
                throw_os_error(ENOTEMPTY,
                               "cannot replace the directory " + shown_top_ +
                                   " with a file: it holds files outside the shared set");
            }
            items.push_back({.name = std::move(e.name), .is_dir = true});
        }
    }
    void file(const std::string&, const WalkItem&) override {}
    bool pass_over(int, const std::string&, const WalkItem&, int) override { return false; }
    bool entered(int, const std::string& rel, const DirStatus& status, WalkMode) override {
        if (!status.same_mount(tree_.root_status())) tree_.throw_mounted(rel);
        return true;
    }
    void left(int parent_fd, const std::string& name) override {
        if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0)
            throw_os_error(errno, "delete directory " + shown_top_);
    }
    [[nodiscard]] std::string shown(std::string_view rel) const override {
        return tree_.shown(rel);
    }

  private:
    const PublicTree& tree_;
    std::string shown_top_;
};

}  // namespace

void PublicTree::remove_empty_tree(std::string_view rel) {
    const auto [dir, name] = split_rel(rel);
    const int parent_fd = existing_dir(dir);
    WalkStart top = open_walk_dir(parent_fd, name.c_str());
    if (!top.fd.valid()) {
        if (errno == ENOENT) return;
        throw_os_error(errno, "cannot remove the directory " + shown(rel));
    }
    EmptyTreeRemoval removal(*this, shown(rel));
    (void)removal.entered(top.fd.get(), std::string(rel), top.status, WalkMode::everything);
    walk_below(top, std::string(rel), WalkMode::everything, removal);
    top.fd = Fd();
    if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0)
        throw_os_error(errno, "delete directory " + shown(rel));
}

}  // namespace sdk::cli::zel_sync::detail

// The walk that lists a tree's shared set.
//
// Iterative, with an explicit stack of the directories still being listed: a tree of any depth
// costs neither stack nor descriptors. Each directory is read whole, through the descriptor
// that opened it, before its subdirectories are entered, and only the directory last opened
// stays open (BeneathDirs), so the walk holds at most two descriptors. Memory grows with the number
// of entries: the stack keeps each directory's remaining names, and the path of the current
// directory is one text.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync_beneath.hpp"
#include "sdk/cli/zel_sync_walk.hpp"
#include "support/failures.hpp"
#include "support/path_text.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_ignored_name(std::string_view name) {
    return std::find(IGNORED_NAMES.begin(), IGNORED_NAMES.end(), name) != IGNORED_NAMES.end();
}

bool is_excluded_root_entry(std::string_view name) {
    return std::find(EXCLUDED_ROOT_ENTRIES.begin(), EXCLUDED_ROOT_ENTRIES.end(), name) !=
           EXCLUDED_ROOT_ENTRIES.end();
}

bool has_ignored_suffix(std::string_view name) {
    return std::any_of(IGNORED_SUFFIXES.begin(), IGNORED_SUFFIXES.end(),
                       [&](std::string_view s) { return ends_with(name, s); });
}

// The d_type-style kind of `name` in `dir_fd` (links followed when `follow`); DT_UNKNOWN when
// it cannot be examined (dangling link, loop, vanished entry).
unsigned char type_of(int dir_fd, const char* name, bool follow) {
    struct stat st {};
    if (::fstatat(dir_fd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISREG(st.st_mode)) return DT_REG;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISLNK(st.st_mode)) return DT_LNK;
    return DT_UNKNOWN;
}

using Entry = WalkEntry;

// One directory being listed: its entries in name order, the next one to visit, and how long
// the path prefix was before this directory's name was added to it.
struct Frame {
    std::vector<Entry> entries;
    size_t next = 0;
    size_t prefix_size = 0;
};

// The size of the buffer that directory entries are read into, a few hundred names at a time.
constexpr size_t LISTING_PIECE = size_t{1} << 15;

// Keeps `name` of the directory `dir_fd` when it can hold shared files: a regular file (a link
// to one included) without an ignored suffix, or a directory (links to them excluded); never
// an ignored name, nor an excluded entry at the root.
void keep_entry(int dir_fd, const char* name, unsigned char type, bool at_root,
                std::vector<Entry>& entries) {
    const std::string_view view(name);
    if (view == "." || view == "..") return;
    if (is_ignored_name(view) || (at_root && is_excluded_root_entry(view))) return;
    if (type == DT_UNKNOWN) type = type_of(dir_fd, name, false);
    if (type == DT_LNK) {
        // A link counts only when it leads to a regular file; it is never descended.
        if (type_of(dir_fd, name, true) != DT_REG) return;
        type = DT_REG;
    }
    if (type == DT_DIR) {
        entries.push_back({std::string(view), true});
    } else if (type == DT_REG && !has_ignored_suffix(view)) {
        entries.push_back({std::string(view), false});
    }
}

// The entries of the directory `fd` that can hold shared files, in name order. The
// directory is read through `fd` itself (freshly opened, so at its start): no second
// descriptor per directory. `root_text` and `rel` name the directory in messages.
std::vector<Entry> list(int fd, const std::string& root_text, const std::string& rel) {
    const bool at_root = rel.empty();
    thread_local const std::unique_ptr<char[]> buffer(new char[LISTING_PIECE]);
    std::vector<Entry> entries;
    while (true) {
        const ssize_t got = ::getdents64(fd, buffer.get(), LISTING_PIECE);
        if (got < 0) {
            if (errno == EINTR) continue;
            support::throw_os_error(errno,
                                    "cannot list " + (at_root ? root_text : root_text + "/" + rel));
        }
        if (got == 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer.get() + at);
            keep_entry(fd, e->d_name, e->d_type, at_root, entries);
            at += e->d_reclen;
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Errors of opening a listed subdirectory that mean it is not walked: no permission (an
// unlistable directory contributes nothing), or gone or swapped for a link since the listing.
bool skipped(int err) {
    return err == EACCES || err == EPERM || err == ENOENT || err == ENOTDIR || err == ELOOP;
}

// Walks the directories of `frame`'s entries, depth first in name order, appending the shared
// files met to `out`; `prefix` is the path of the frame's directory ("" or ending in "/").
void walk_frames(const ListedRoot& root, std::string prefix, Frame frame,
                 std::vector<std::string>& out) {
    BeneathDirs dirs(root.fd.get());
    std::vector<Frame> stack;
    stack.push_back(std::move(frame));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            prefix.resize(top.prefix_size);
            stack.pop_back();
            continue;
        }
        const Entry entry = std::move(top.entries[top.next++]);
        if (!entry.is_dir) {
            out.push_back(prefix + entry.name);
            continue;
        }
        const size_t before = prefix.size();
        prefix.append(entry.name);
        const int fd = dirs.open(prefix);
        if (fd < 0) {
            if (!skipped(errno))
                support::throw_os_error(errno, "cannot list " + root.text + "/" + prefix);
            prefix.resize(before);
            continue;
        }
        std::vector<Entry> entries = list(fd, root.text, prefix);
        prefix.push_back('/');
        stack.push_back({std::move(entries), 0, before});
    }
}

}  // namespace

ListedRoot list_root(const std::filesystem::path& root) {
    ListedRoot listed{support::path_text(root), Fd(), {}};
    listed.fd = Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.fd.valid()) {
        // A root that is not there has no files; one we may not list contributes nothing.
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM) return listed;
        support::throw_os_error(errno, "cannot list " + listed.text);
    }
    listed.entries = list(listed.fd.get(), listed.text, "");
    return listed;
}

void walk_below(const ListedRoot& root, const std::string& dir, std::vector<std::string>& out) {
    walk_frames(root, "", {{Entry{dir, true}}, 0, 0}, out);
}

std::vector<std::string> shared_rel_paths(const std::filesystem::path& root) {
    ListedRoot listed = list_root(root);
    std::vector<std::string> out;
    if (listed.entries.empty()) return out;
    Frame top{std::move(listed.entries), 0, 0};
    walk_frames(listed, "", std::move(top), out);
    return out;
}

// Path order over "/"-joined relative paths: component by component, bytes unsigned. Since no
// component holds "/", this is byte order with "/" ranked below every other byte.
bool rel_path_less(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca == cb) continue;
        if (ca == '/') return true;
        if (cb == '/') return false;
        return ca < cb;
    }
    return a.size() < b.size();
}

}  // namespace sdk::cli::zel_sync::detail

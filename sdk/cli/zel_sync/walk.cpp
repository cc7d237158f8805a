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
#include <optional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/pool.hpp"
#include "sdk/cli/zel_sync/relpath.hpp"
#include "sdk/cli/zel_sync/walk.hpp"
#include "support/failures.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"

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

// Errors of examining or opening a listed name that mean "not here for this walk": no
// permission (an unlistable directory contributes nothing), or gone or swapped for a link
// since the listing.
bool means_denied(int err) { return err == EACCES || err == EPERM; }
bool means_gone(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

// The directory a walk lists and the rules it walks under.
struct Listing {
    int fd;
    const ListedRoot& root;
    const std::string& rel;  // "" for the root

    [[nodiscard]] std::string shown() const { return support::quote_path(join(root.text, rel)); }
    [[noreturn]] void cannot_list(int err) const {
        support::throw_os_error(err, "cannot list " + shown());
    }
    // A directory of this walk that is the one it must not meet ends the walk with the refusal.
    void refuse_if_forbidden(const struct stat& st) const {
        const auto& forbidden = root.rules.forbidden;
        if (forbidden && forbidden->dev == st.st_dev && forbidden->ino == st.st_ino)
            throw support::ValueError(root.rules.refusal);
    }
};

// The d_type-style kind of `name` in the listed directory (links followed when `follow`);
// DT_UNKNOWN when it cannot be examined (dangling link, loop, vanished entry). Under strict
// rules a name that may not be examined fails the walk: the view would be incomplete.
unsigned char type_of(const Listing& at, const char* name, bool follow) {
    struct stat st {};
    if (::fstatat(at.fd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        if (at.root.rules.strict && means_denied(errno)) at.cannot_list(errno);
        return DT_UNKNOWN;
    }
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

// Every directory listed, whether the walk enters it or not, is held against the one it must
// not meet: by its inode number from the listing, confirmed by its status.
void check_listed_dir(const Listing& at, const dirent64& e) {
    const auto& forbidden = at.root.rules.forbidden;
    if (!forbidden || e.d_ino != forbidden->ino) return;
    if (e.d_type != DT_DIR && e.d_type != DT_UNKNOWN) return;
    struct stat st {};
    if (::fstatat(at.fd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) at.refuse_if_forbidden(st);
}

// Keeps `name` of the listed directory when it can hold shared files: a regular file (a link
// to one included) without an ignored suffix, or a directory (links to them excluded); never
// an ignored name, nor an excluded entry at the root.
void keep_entry(const Listing& at, const char* name, unsigned char type,
                std::vector<Entry>& entries) {
    const std::string_view view(name);
    if (view == "." || view == "..") return;
    const bool at_root = at.rel.empty();
    if (is_ignored_name(view) || (at_root && is_excluded_root_entry(view))) return;
    if (type == DT_UNKNOWN) type = type_of(at, name, false);
    if (type == DT_LNK) {
        // A link counts only when it leads to a regular file; it is never descended.
        if (type_of(at, name, true) != DT_REG) return;
        type = DT_REG;
    }
    if (type == DT_DIR) {
        entries.push_back({std::string(view), true});
    } else if (type == DT_REG && !has_ignored_suffix(view)) {
        entries.push_back({std::string(view), false});
    }
}

// The entries of the listed directory that can hold shared files, in name order. The
// directory is read through its descriptor itself (freshly opened, so at its start): no second
// descriptor per directory.
std::vector<Entry> list(const Listing& at) {
    thread_local const std::unique_ptr<char[]> buffer(new char[LISTING_PIECE]);
    std::vector<Entry> entries;
    while (true) {
        const ssize_t got = ::getdents64(at.fd, buffer.get(), LISTING_PIECE);
        if (got < 0) {
            if (errno == EINTR) continue;
            at.cannot_list(errno);
        }
        if (got == 0) break;
        for (ssize_t off = 0; off < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer.get() + off);
            check_listed_dir(at, *e);
            keep_entry(at, e->d_name, e->d_type, entries);
            off += e->d_reclen;
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Walks the directories of `frame`'s entries, depth first in name order, appending the shared
// files met to `out`; `prefix` is the path of the frame's directory ("" or ending in "/").
void walk_frames(const ListedRoot& root, std::string prefix, Frame frame,
                 std::vector<std::string>& out, std::vector<DirId>* entered) {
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
        const Listing at{fd, root, prefix};
        if (fd < 0) {
            const bool skip = means_gone(errno) || (means_denied(errno) && !root.rules.strict);
            if (!skip) at.cannot_list(errno);
            prefix.resize(before);
            continue;
        }
        if (root.rules.forbidden || entered != nullptr) {
            // Its status, not its listing's inode number: a directory mounted on here shows only
            // in what it is opened as.
            struct stat st {};
            if (::fstat(fd, &st) != 0) at.cannot_list(errno);
            at.refuse_if_forbidden(st);
            if (entered != nullptr) entered->push_back({st.st_dev, st.st_ino});
        }
        std::vector<Entry> entries = list(at);
        prefix.push_back('/');
        stack.push_back({std::move(entries), 0, before});
    }
}

}  // namespace

ListedRoot list_root(const std::filesystem::path& root, WalkRules rules) {
    ListedRoot listed{support::path_text(root), Fd(), {}, std::move(rules)};
    listed.fd = Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    static const std::string at_root;
    const Listing at{listed.fd.get(), listed, at_root};
    if (!listed.fd.valid()) {
        // A root that is not there has no files; one we may not list contributes nothing.
        if (errno == ENOENT || errno == ENOTDIR) return listed;
        if (means_denied(errno) && !listed.rules.strict) return listed;
        at.cannot_list(errno);
    }
    listed.entries = list(at);
    return listed;
}

void walk_below(const ListedRoot& root, const std::string& dir, std::vector<std::string>& out,
                std::vector<DirId>* entered) {
    walk_frames(root, "", {{Entry{dir, true}}, 0, 0}, out, entered);
}

namespace {

std::vector<std::string> walk_tree(const std::filesystem::path& root, WalkRules rules,
                                   std::vector<DirId>* entered = nullptr) {
    ListedRoot listed = list_root(root, std::move(rules));
    std::vector<std::string> out;
    if (listed.entries.empty()) return out;
    Frame top{std::move(listed.entries), 0, 0};
    walk_frames(listed, "", std::move(top), out, entered);
    return out;
}

// One directory at the root of either tree, walked as one item.
struct SubtreeResult {
    std::vector<std::string> paths;
    std::vector<DirId> entered;
    bool done = false;
};

bool id_less(const DirId& a, const DirId& b) {
    return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
}

// Refuses trees whose walks entered one and the same directory (a directory of one mounted a
// second time inside the other): whatever a sync deleted there as extra in public, it would
// delete from the builtin tree.
void refuse_shared_directories(std::vector<DirId> builtin, const std::vector<DirId>& public_,
                               const TreeGuards& guards) {
    std::sort(builtin.begin(), builtin.end(), id_less);
    for (const DirId& id : public_) {
        if (std::binary_search(builtin.begin(), builtin.end(), id, id_less))
            throw support::ValueError(guards.shared_refusal);
    }
}

// The shared set of `root` from its listing and the walks of its directories, `next` the first
// of them among `walked`.
std::vector<std::string> assemble(ListedRoot& root, std::vector<SubtreeResult>& walked,
                                  size_t next) {
    std::vector<std::string> out;
    for (WalkEntry& entry : root.entries) {
        if (!entry.is_dir) {
            out.push_back(std::move(entry.name));
            continue;
        }
        std::vector<std::string>& paths = walked[next++].paths;
        out.insert(out.end(), std::make_move_iterator(paths.begin()),
                   std::make_move_iterator(paths.end()));
    }
    return out;
}

// Both trees listed, then every directory at either root walked as an item of its own; none
// when anything failed on the way.
std::optional<SharedSets> walk_side_by_side(const std::filesystem::path& builtin_tree,
                                            const std::filesystem::path& public_tree,
                                            size_t threads, const TreeGuards& guards) noexcept {
    try {
        const bool guarded = !guards.shared_refusal.empty();
        ListedRoot roots[2] = {list_root(builtin_tree, guards.builtin),
                               list_root(public_tree, guards.public_)};
        std::vector<std::pair<const ListedRoot*, const std::string*>> dirs;
        size_t builtin_dirs = 0;
        for (const ListedRoot& root : roots) {
            for (const WalkEntry& entry : root.entries) {
                if (entry.is_dir) dirs.emplace_back(&root, &entry.name);
            }
            if (&root == &roots[0]) builtin_dirs = dirs.size();
        }
        std::vector<SubtreeResult> walked = run_all<SubtreeResult>(
            dirs.size(), threads,
            [&] {
                return [&](size_t item) noexcept {
                    SubtreeResult result;
                    try {
                        walk_below(*dirs[item].first, *dirs[item].second, result.paths,
                                   guarded ? &result.entered : nullptr);
                        result.done = true;
                    } catch (...) {
                        result.paths.clear();
                    }
                    return result;
                };
            },
            [](const SubtreeResult& result) { return result.done; });
        std::vector<DirId> entered[2];
        for (size_t item = 0; item < walked.size(); ++item) {
            if (!walked[item].done) return std::nullopt;
            auto& into = entered[item < builtin_dirs ? 0 : 1];
            into.insert(into.end(), walked[item].entered.begin(), walked[item].entered.end());
        }
        if (guarded) refuse_shared_directories(std::move(entered[0]), entered[1], guards);
        SharedSets sets;
        sets.builtin = assemble(roots[0], walked, 0);
        sets.public_ = assemble(roots[1], walked, builtin_dirs);
        return sets;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<std::string> shared_rel_paths(const std::filesystem::path& root) {
    return walk_tree(root, {});
}

SharedSets shared_sets(const std::filesystem::path& builtin_tree,
                       const std::filesystem::path& public_tree, size_t threads,
                       const TreeGuards& guards) {
    if (threads > 1) {
        if (auto sets = walk_side_by_side(builtin_tree, public_tree, threads, guards))
            return std::move(*sets);
        // Something failed: with every descriptor and thread of that attempt let go, one
        // thread meets the same failure (or none, where the failure came from sharing).
    }
    const bool guarded = !guards.shared_refusal.empty();
    std::vector<DirId> entered[2];
    SharedSets sets;
    sets.builtin = walk_tree(builtin_tree, guards.builtin, guarded ? &entered[0] : nullptr);
    sets.public_ = walk_tree(public_tree, guards.public_, guarded ? &entered[1] : nullptr);
    if (guarded) refuse_shared_directories(std::move(entered[0]), entered[1], guards);
    return sets;
}

}  // namespace sdk::cli::zel_sync::detail

// Where the two analyzer trees are, and which of their files both must hold.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/sdk_root.hpp"
#include "sdk/cli/zel_sync.hpp"
#include "support/accounts.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"

namespace fs = std::filesystem;

namespace sdk::cli::zel_sync {
namespace {

bool is_regular(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<fs::path> tree_at(fs::path candidate) {
    if (is_regular(candidate / "ip.yml")) return candidate;
    return std::nullopt;
}

// The home directory that a leading "~" (empty `user`) or "~user" stands for: HOME first for a
// bare "~", the account database otherwise. None when there is no home directory.
std::optional<std::string> tilde_home(const std::string& user) {
    if (user.empty()) {
        if (const char* env = std::getenv("HOME")) return std::string(env);
    }
    std::optional<std::string> home =
        user.empty() ? support::account_home(::getuid()) : support::account_home(user);
    if (home && home->empty()) return std::nullopt;  // an entry without a home directory
    return home;
}

// The usual expansion of a leading "~" or "~user". Anything else is left as it is.
fs::path expand_tilde(const std::string& value) {
    if (value.empty() || value[0] != '~') return value;
    const size_t slash = value.find('/');
    const std::string user =
        value.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : value.substr(slash);
    std::optional<std::string> home = tilde_home(user);
    if (!home) {
        throw support::ValueError(
            "cannot expand '" + value.substr(0, slash) + "' in $" + std::string(PUBLIC_ROOT_ENV) +
            ": no home directory for " +
            (user.empty() ? std::string("the current user") : "user '" + user + "'"));
    }
    std::string h = std::move(*home);
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (h == "/" && !rest.empty()) h.clear();
    const std::string expanded = h + rest;
    return expanded.empty() ? fs::path("/") : fs::path(expanded);
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_ignored_name(std::string_view name) {
    return std::find(detail::IGNORED_NAMES.begin(), detail::IGNORED_NAMES.end(), name) !=
           detail::IGNORED_NAMES.end();
}

bool is_excluded_root_entry(std::string_view name) {
    return std::find(detail::EXCLUDED_ROOT_ENTRIES.begin(), detail::EXCLUDED_ROOT_ENTRIES.end(),
                     name) != detail::EXCLUDED_ROOT_ENTRIES.end();
}

bool has_ignored_suffix(std::string_view name) {
    return std::any_of(detail::IGNORED_SUFFIXES.begin(), detail::IGNORED_SUFFIXES.end(),
                       [&](std::string_view s) { return ends_with(name, s); });
}

struct DirCloser {
    void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Depth-first walk below one root. Directories are opened relative to their parent with
// O_NOFOLLOW, so a link to a directory is never entered (and a link loop cannot trap the walk),
// and d_type spares a stat for every plain file and directory.
class Walker {
  public:
    explicit Walker(std::vector<std::string>& out) : out_(out) {}

    void walk_root(const fs::path& root) {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            // A root that is not there has no files; one we may not list contributes nothing.
            if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EPERM) return;
            support::throw_os_error(errno, "cannot list " + support::path_text(root));
        }
        walk(fd, std::string(), support::path_text(root));
    }

  private:
    // Takes ownership of `fd`. `prefix` is the root-relative path of the directory plus "/"
    // (empty at the root); `shown` its printable path for messages. Entries are visited in
    // name order, each subdirectory at its place, so the paths come out in path order.
    void walk(int fd, const std::string& prefix, const std::string& shown) {
        DirHandle dir(::fdopendir(fd));
        if (!dir) {
            const int err = errno;
            ::close(fd);
            support::throw_os_error(err, "cannot list " + shown);
        }
        const bool at_root = prefix.empty();
        std::vector<std::pair<std::string, bool>> entries;  // name, is a directory
        while (true) {
            errno = 0;
            const dirent* e = ::readdir(dir.get());
            if (e == nullptr) {
                if (errno != 0) support::throw_os_error(errno, "cannot list " + shown);
                break;
            }
            const std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;
            if (is_ignored_name(name) || (at_root && is_excluded_root_entry(name))) continue;
            unsigned char type = e->d_type;
            if (type == DT_UNKNOWN) type = type_of(::dirfd(dir.get()), e->d_name, false);
            if (type == DT_LNK) {
                // A link counts only when it leads to a regular file; it is never descended.
                if (type_of(::dirfd(dir.get()), e->d_name, true) != DT_REG) continue;
                type = DT_REG;
            }
            if (type == DT_DIR) {
                entries.emplace_back(name, true);
            } else if (type == DT_REG && !has_ignored_suffix(name)) {
                entries.emplace_back(name, false);
            }
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& [name, is_dir] : entries) {
            if (!is_dir) {
                std::string rel;
                rel.reserve(prefix.size() + name.size());
                rel.append(prefix).append(name);
                out_.push_back(std::move(rel));
                continue;
            }
            const int sub_fd = ::openat(::dirfd(dir.get()), name.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub_fd < 0) {
                // No permission: skipped as unlistable. Gone or swapped for a link since the
                // listing: there is no directory to walk any more.
                if (errno == EACCES || errno == EPERM || errno == ENOENT || errno == ENOTDIR ||
                    errno == ELOOP) {
                    continue;
                }
                support::throw_os_error(errno, "cannot list " + shown + "/" + name);
            }
            walk(sub_fd, prefix + name + "/", shown + "/" + name);
        }
    }

    // The d_type-style kind of `name` in `dir_fd` (links followed when `follow`); DT_UNKNOWN
    // when it cannot be examined (dangling link, loop, vanished entry).
    static unsigned char type_of(int dir_fd, const char* name, bool follow) {
        struct stat st {};
        if (::fstatat(dir_fd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
        if (S_ISREG(st.st_mode)) return DT_REG;
        if (S_ISDIR(st.st_mode)) return DT_DIR;
        if (S_ISLNK(st.st_mode)) return DT_LNK;
        return DT_UNKNOWN;
    }

    std::vector<std::string>& out_;
};

// Path order over "/"-joined relative paths: component by component, bytes unsigned. Since no
// component holds "/", this is byte order with "/" ranked below every other byte.
bool rel_less(const std::string& a, const std::string& b) {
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

}  // namespace

std::optional<fs::path> builtin_root() {
    const auto sdk_root = kit::resolve_sdk_root();
    if (!sdk_root) return std::nullopt;
    return tree_at(*sdk_root / "ip" / "corvane" / "zel");
}

std::optional<fs::path> public_root() {
    const char* value = std::getenv(std::string(PUBLIC_ROOT_ENV).c_str());
    if (value != nullptr && *value != '\0') return tree_at(expand_tilde(value));
    const auto sdk_root = kit::resolve_sdk_root();
    if (!sdk_root) return std::nullopt;
    return tree_at(sdk_root->parent_path() / "cvr-zel");
}

namespace detail {

std::optional<std::pair<fs::path, fs::path>> resolve_or_skip() {
    auto builtin_tree = builtin_root();
    auto public_tree = public_root();
    if (builtin_tree && public_tree)
        return std::pair{std::move(*builtin_tree), std::move(*public_tree)};
    std::string line = "ZEL drift gate: SKIPPED (loudly) — sibling tree(s) absent: ";
    if (!builtin_tree) line += "SDK builtin (ip/corvane/zel)";
    if (!public_tree) {
        if (!builtin_tree) line += ", ";
        line += "public cvr-zel checkout ($" + std::string(PUBLIC_ROOT_ENV) + " or sibling)";
    }
    support::print(line);
    return std::nullopt;
}

bool is_ignored(const fs::path& rel) {
    for (const auto& component : rel) {
        if (is_ignored_name(component.native())) return true;
    }
    if (rel.begin() != rel.end() && is_excluded_root_entry(rel.begin()->native())) return true;
    if (rel.begin() == rel.end()) return false;
    return has_ignored_suffix(std::prev(rel.end())->native());
}

std::vector<std::string> shared_rel_paths(const fs::path& root) {
    std::vector<std::string> rels;
    Walker(rels).walk_root(root);
    return rels;
}

bool rel_path_less(const std::string& a, const std::string& b) { return rel_less(a, b); }

SharedSet shared_rel_files(const fs::path& root) {
    SharedSet set;
    for (const std::string& rel : shared_rel_paths(root)) set.emplace_hint(set.end(), rel);
    return set;
}

}  // namespace detail
}  // namespace sdk::cli::zel_sync

// Where the two analyzer trees are, and which of their files both must hold.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/sdk_root.hpp"
#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/walk.hpp"
#include "support/accounts.hpp"
#include "support/failures.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/quote.hpp"

namespace fs = std::filesystem;
using sdk::cli::zel_sync::detail::DirId;

namespace sdk::cli::zel_sync {
namespace {

std::optional<fs::path> tree_at(fs::path candidate) {
    if (support::is_regular_file(candidate / "ip.yml")) return candidate;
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
            "cannot expand " + support::quote_path("'" + value.substr(0, slash) + "'") + " in $" +
            std::string(PUBLIC_ROOT_ENV) + ": no home directory for " +
            (user.empty() ? std::string("the current user")
                          : "user " + support::quote_path("'" + user + "'")));
    }
    std::string h = std::move(*home);
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    if (h == "/" && !rest.empty()) h.clear();
    const std::string expanded = h + rest;
    return expanded.empty() ? fs::path("/") : fs::path(expanded);
}

// A directory's identity and that of every directory above it, up to the top of the file
// system as this process sees it (the directory whose ".." is itself), found by going up through
// "..", from descriptors: what a directory really lies in, whatever path, link or bind mount
// named it. Stops early, with what it has, where a parent cannot be opened.
std::vector<DirId> lineage(const fs::path& dir) {
    support::Fd fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        support::throw_os_error(errno,
                                "cannot resolve " + support::quote_path(support::path_text(dir)));
    std::vector<DirId> ids;
    while (true) {
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) break;
        const DirId id{st.st_dev, st.st_ino};
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) break;  // the top, or a loop
        ids.push_back(id);
        support::Fd parent(::openat(fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.valid()) break;
        fd = std::move(parent);
    }
    return ids;
}

bool lies_above(const std::vector<DirId>& lineage_below, const DirId& upper) {
    return std::find(lineage_below.begin() + 1, lineage_below.end(), upper) != lineage_below.end();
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

TreeGuards guard_against_overlap(const fs::path& builtin_tree, const fs::path& public_tree) {
    const std::string head = "refusing to work on trees that contain each other: builtin " +
                             support::quote_path(support::path_text(builtin_tree)) +
                             " and public " + support::quote_path(support::path_text(public_tree)) +
                             " ";
    const std::string public_inside =
        head + "overlap: the public tree lies inside the builtin tree";
    const std::string builtin_inside =
        head + "overlap: the builtin tree lies inside the public tree";
    const std::vector<DirId> b = lineage(builtin_tree);
    const std::vector<DirId> p = lineage(public_tree);
    if (b.front() == p.front()) throw support::ValueError(head + "are the same directory");
    if (lies_above(p, b.front())) throw support::ValueError(public_inside);
    if (lies_above(b, p.front())) throw support::ValueError(builtin_inside);
    // What ".." cannot show (a directory of one tree mounted elsewhere as the other root) the
    // walks see: each refuses to meet the other root.
    TreeGuards guards;
    guards.builtin.forbidden = p.front();
    guards.builtin.refusal = public_inside;
    guards.public_.forbidden = b.front();
    guards.public_.refusal = builtin_inside;
    guards.shared_refusal = head + "overlap: a directory lies in both trees (mounted in both?)";
    return guards;
}

}  // namespace detail
}  // namespace sdk::cli::zel_sync

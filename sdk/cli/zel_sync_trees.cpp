// Where the two analyzer trees are, and which of their files both must hold.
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
#include "support/files.hpp"
#include "support/output.hpp"

namespace fs = std::filesystem;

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

// The real location of a root: its canonical path, links and "." and ".." resolved.
std::string real_location(const fs::path& root) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(root.c_str(), nullptr),
                                                           &std::free);
    if (!real) support::throw_os_error(errno, "cannot resolve " + support::path_text(root));
    return real.get();
}

// True when `inner` is `outer` or lies below it (both canonical).
bool within(const std::string& inner, const std::string& outer) {
    if (!inner.starts_with(outer)) return false;
    return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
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

void refuse_overlap(const fs::path& builtin_tree, const fs::path& public_tree) {
    const std::string b = real_location(builtin_tree);
    const std::string p = real_location(public_tree);
    const char* how = nullptr;
    if (b == p) {
        how = "are the same directory";
    } else if (within(p, b)) {
        how = "overlap: the public tree lies inside the builtin tree";
    } else if (within(b, p)) {
        how = "overlap: the builtin tree lies inside the public tree";
    }
    if (how == nullptr) return;
    throw support::ValueError("refusing to work on trees that contain each other: builtin " +
                              support::path_text(builtin_tree) + " and public " +
                              support::path_text(public_tree) + " " + how);
}

}  // namespace detail
}  // namespace sdk::cli::zel_sync

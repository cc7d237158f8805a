// Where the two analyzer trees are, and which of them contain each other.
#include "sdk/cli/zel_sync/trees.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "kit/sdk_root.hpp"
#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/mounts.hpp"
#include "support/accounts.hpp"
#include "support/failures.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"

namespace fs = std::filesystem;

namespace sdk::cli::zel_sync {
namespace {

// What a file of mode `mode` is, for a message.
std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

// Why the directory `candidate` holds no tree (no regular ip.yml, links followed); none when it
// holds one.
std::optional<std::string> why_no_tree(const fs::path& candidate) {
    struct stat st {};
    if (::stat((candidate / "ip.yml").c_str(), &st) != 0)
        return "no ip.yml there (" + std::generic_category().message(errno) + ")";
    if (S_ISREG(st.st_mode)) return std::nullopt;
    const std::string kind = kind_of(st.st_mode);
    if (kind == "not a regular file") return "its ip.yml is not a regular file";
    return "its ip.yml is " + kind + ", not a regular file";
}

std::string shown(const fs::path& path) { return support::quote_path(support::path_text(path)); }

// The tree at `candidate`, or why there is none there, the place named `label` + its path.
detail::Located tree_at(fs::path candidate, const std::string& label) {
    detail::Located located;
    if (const auto why = why_no_tree(candidate)) {
        located.tried.push_back({candidate, label + ": " + *why});
    } else {
        located.root = std::move(candidate);
    }
    return located;
}

// The nearest of `dir` and its ancestors that holds an ip.yml, links followed: where a user who
// runs the gate outside any SDK checkout most likely stands, in the public checkout.
std::optional<fs::path> tree_at_or_above(fs::path dir) {
    for (;;) {
        struct stat st {};
        if (::stat((dir / "ip.yml").c_str(), &st) == 0 && S_ISREG(st.st_mode)) return dir;
        if (!dir.has_relative_path()) return std::nullopt;
        dir = dir.parent_path();
    }
}

// How the SDK checkout was found, for the reasons of a skip: a checkout named by CVR_SDK_ROOT is
// the variable's doing, and the user is told so ("" when the search found it).
std::string sdk_root_source() {
    const char* value = std::getenv(kit::SDK_ROOT_ENV);
    if (value == nullptr || *value == '\0') return "";
    return std::string(kit::SDK_ROOT_ENV) + "=" + support::quote_path(value);
}

// The SDK checkout, or why there is none ("no SDK checkout at or above <dir>": the resolver
// searched the working directory and its ancestors; run in the public checkout, the user is told
// where to run instead).
std::optional<fs::path> sdk_root(detail::Located& located) {
    auto root = kit::resolve_sdk_root();
    if (!root) {
        const fs::path from = support::absolute_lexical(fs::current_path());
        located.tried.push_back({from, "no SDK checkout at or above " + shown(from)});
        if (const auto tree = tree_at_or_above(from)) {
            located.tried.push_back(
                {*tree, shown(*tree) + " holds an ip.yml, as the public checkout does: run " +
                            "zel_sync in the SDK checkout, or set " + kit::SDK_ROOT_ENV +
                            " to the SDK checkout's root"});
        }
    }
    return root;
}

// The label of a place found from the SDK checkout: "<what> <path>", and how the checkout was
// found when the environment named it ("builtin tree /x/ip/corvane/zel (from CVR_SDK_ROOT=/x)").
std::string from_sdk_root(const std::string& what, const fs::path& candidate) {
    std::string label = what + " " + shown(candidate);
    if (const std::string source = sdk_root_source(); !source.empty())
        label += " (from " + source + ")";
    return label;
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

bool lies_above(const std::vector<detail::DirId>& lineage_below, const detail::DirId& upper) {
    return lineage_below.size() > 1 &&
           std::find(lineage_below.begin() + 1, lineage_below.end(), upper) != lineage_below.end();
}

// The SDK checkout of a builtin tree at <checkout>/ip/corvane/zel, by its path text.
std::optional<fs::path> checkout_of(const fs::path& builtin_tree) {
    const fs::path text = support::path_text(builtin_tree);
    std::vector<fs::path> parts(text.begin(), text.end());
    if (parts.size() < 3 || parts[parts.size() - 3] != "ip" ||
        parts[parts.size() - 2] != "corvane" || parts.back() != "zel") {
        return std::nullopt;
    }
    fs::path checkout;
    for (size_t i = 0; i + 3 < parts.size(); ++i) checkout /= parts[i];
    return checkout.empty() ? fs::path(".") : checkout;
}

// An overlay public root with a layer that is, holds, or lies in the builtin tree writes into or
// reads from builtin directories under other names: refused.
void refuse_overlay_layers(const detail::Trees& trees, const std::vector<detail::DirId>& builtin) {
    if (!detail::on_overlay(trees.public_.fd.get())) return;
    const auto layers = trees.public_.status.mount_known
                            ? detail::overlay_layers(trees.public_.status.mount)
                            : std::nullopt;
    if (!layers) {
        trees.refuse(detail::Overlap::overlay_layer,
                     " (the public tree is an overlay whose layers cannot be read from "
                     "/proc/self/mountinfo)");
    }
    for (const std::string& layer : *layers) {
        const support::Fd fd(::open(layer.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd.valid()) continue;  // not reachable from here, so not the builtin tree's
        const std::vector<detail::DirId> up = detail::lineage(fd.get());
        if (up.empty()) continue;
        if (up.front() == builtin.front() || lies_above(up, builtin.front()) ||
            lies_above(builtin, up.front())) {
            trees.refuse(detail::Overlap::overlay_layer,
                         " (layer " + support::quote_path(layer) + ")");
        }
    }
}

}  // namespace

std::optional<fs::path> builtin_root() { return detail::locate_builtin().root; }

std::optional<fs::path> public_root() { return detail::locate_public().root; }

namespace detail {

Located locate_builtin() {
    Located located;
    const auto root = sdk_root(located);
    if (!root) return located;
    const fs::path candidate = *root / "ip" / "corvane" / "zel";
    return tree_at(candidate, from_sdk_root("builtin tree", candidate));
}

Located locate_public() {
    const char* value = std::getenv(std::string(PUBLIC_ROOT_ENV).c_str());
    if (value != nullptr && *value != '\0') {
        const fs::path candidate = expand_tilde(value);
        std::string label = std::string(PUBLIC_ROOT_ENV) + "=" + support::quote_path(value);
        if (candidate.native() != value) label += " (" + shown(candidate) + ")";
        return tree_at(candidate, label);
    }
    Located located;
    const auto root = sdk_root(located);
    if (!root) return located;
    const fs::path candidate = root->parent_path() / "cvr-zel";
    return tree_at(candidate, from_sdk_root("sibling checkout", candidate));
}

Resolved resolve() {
    Located builtin_tree = locate_builtin();
    Located public_tree = locate_public();
    return {std::move(builtin_tree), std::move(public_tree)};
}

std::string Resolved::skip_line() const {
    std::string line = "ZEL drift gate: SKIPPED (loudly) — sibling tree(s) absent: ";
    if (!builtin.root) line += "SDK builtin (ip/corvane/zel)";
    if (!public_.root) {
        if (!builtin.root) line += ", ";
        line += "public cvr-zel checkout ($" + std::string(PUBLIC_ROOT_ENV) + " or sibling)";
    }
    return line;
}

std::vector<std::string> Resolved::reasons() const {
    std::vector<std::string> lines;
    for (const Located* located : {&builtin, &public_}) {
        for (const NotATree& place : located->tried) {
            if (std::find(lines.begin(), lines.end(), place.why) == lines.end())
                lines.push_back(place.why);
        }
    }
    return lines;
}

void print_skip_reasons(const Resolved& resolved) {
    for (const std::string& reason : resolved.reasons())
        support::print_error("zel_sync: " + reason);
}

void Trees::refuse(Overlap how, const std::string& detail) const {
    std::string text = "refusing to work on trees that contain each other: builtin " +
                       builtin.shown() + " and public " + public_.shown() + " ";
    switch (how) {
        case Overlap::same:
            text += "are the same directory";
            break;
        case Overlap::public_inside:
            text += "overlap: the public tree lies inside the builtin tree";
            break;
        case Overlap::builtin_inside:
            text += "overlap: the builtin tree lies inside the public tree";
            break;
        case Overlap::shared_directory:
            text += "overlap: a directory lies in both trees (mounted in both?)";
            break;
        case Overlap::overlay_layer:
            text += "overlap: the public tree is an overlay with a layer in the builtin tree";
            break;
    }
    throw support::ValueError(text + detail);
}

Trees open_trees(const fs::path& builtin_tree, const fs::path& public_tree) {
    // The builtin root is opened from the checkout's descriptor, so that it is the tree the
    // checkout holds, whatever is renamed meanwhile.
    const std::optional<fs::path> checkout_text = checkout_of(builtin_tree);
    std::optional<Root> checkout;
    if (checkout_text) checkout = open_root(*checkout_text);
    Root builtin = checkout ? open_root(checkout->fd.get(), "ip/corvane/zel", builtin_tree)
                            : open_root(builtin_tree);
    Trees trees{std::move(builtin), open_root(public_tree), {}, {}};
    trees.checkout = checkout ? checkout->status.id : trees.builtin.status.id;
    if (checkout) trees.builtin_below = "ip/corvane/zel";
    const std::vector<DirId> b = lineage(trees.builtin.fd.get());
    const std::vector<DirId> p = lineage(trees.public_.fd.get());
    if (b.front() == p.front()) trees.refuse(Overlap::same);
    if (lies_above(p, b.front())) trees.refuse(Overlap::public_inside);
    if (lies_above(b, p.front())) trees.refuse(Overlap::builtin_inside);
    refuse_overlay_layers(trees, b);
    return trees;
}

}  // namespace detail
}  // namespace sdk::cli::zel_sync

#include "sdk/cli/zel_sync/model.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sdk/cli/zel_sync/relpath.hpp"
#include "support/fd.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

// As many links as the kernel follows in one path before it gives up (ELOOP).
constexpr int MOST_LINKS = 40;

// The components of `path`, last first, for a stack that gives them in order.
void push_components(std::string_view path, std::vector<std::string>& pending) {
    std::vector<std::string> parts;
    while (!path.empty()) {
        const HeadPath head = split_first(path);
        parts.emplace_back(head.first);
        path = head.rest;
    }
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// The next component of `path` that names something ("" and "." passed over), taken off its
// front; "" once none is left.
std::string_view next_name(std::string_view& path) {
    while (!path.empty()) {
        const HeadPath head = split_first(path);
        path = head.rest;
        if (head.first != "" && head.first != ".") return head.first;
    }
    return {};
}

// The rest of the absolute path `target` below `root` (a path as the kernel names it) when
// `target` names the root by that path, compared name by name. A ".." on the way ends it: what
// it climbs out of depends on links that the text cannot show, so such a target is not taken
// for one into the root.
std::optional<std::string_view> below_root(std::string_view target, std::string_view root) {
    for (std::string_view name = next_name(root); !name.empty(); name = next_name(root))
        if (next_name(target) != name) return std::nullopt;
    return target;
}

std::optional<std::string> link_text(int dir_fd, const std::string& name) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlinkat(dir_fd, name.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

PublicModel::PublicModel(const Root& root)
    : dirs_(root.fd.get()), real_root_(support::path_of_descriptor(root.fd.get())) {}

void PublicModel::Node::drop_children() noexcept {
    std::vector<std::unique_ptr<Node>> doomed;
    for (auto& entry : children) doomed.push_back(std::move(entry.second));
    children.clear();
    while (!doomed.empty()) {
        std::unique_ptr<Node> node = std::move(doomed.back());
        doomed.pop_back();
        for (auto& entry : node->children) doomed.push_back(std::move(entry.second));
        node->children.clear();
    }
}

PublicModel::Node& PublicModel::node_for(std::string_view rel) {
    Node* node = &top_;
    while (!rel.empty()) {
        const HeadPath head = split_first(rel);
        rel = head.rest;
        auto it = node->children.find(head.first);
        if (it == node->children.end())
            it = node->children.emplace(std::string(head.first), std::make_unique<Node>()).first;
        node = it->second.get();
    }
    return *node;
}

void PublicModel::made_dirs_above(std::string_view rel) {
    // Down from the top: a directory that stands in the tree stays as it is, one that does not
    // (or that a step removed) is made, and so is everything below a made one.
    std::string_view rest = parent(rel);
    Node* node = &top_;
    size_t done = 0;  // the length of the part of `rel` walked so far
    bool made = false;
    while (!rest.empty()) {
        const HeadPath head = split_first(rest);
        rest = head.rest;
        done += (done == 0 ? 0 : 1) + head.first.size();
        auto it = node->children.find(head.first);
        const bool fresh = it == node->children.end();
        if (fresh)
            it = node->children.emplace(std::string(head.first), std::make_unique<Node>()).first;
        Node& next = *it->second;
        if (next.state == Node::State::made_dir) {
            made = true;
        } else if (next.state != Node::State::kept || made ||
                   (fresh && dirs_.open(rel.substr(0, done)) < 0)) {
            next.state = Node::State::made_dir;
            next.drop_children();
            made = true;
        }
        node = &next;
    }
}

void PublicModel::copied(std::string_view rel) {
    made_dirs_above(rel);
    Node& node = node_for(rel);
    node.state = Node::State::builtin_file;
    node.drop_children();
}

void PublicModel::spliced(std::string_view rel) {
    made_dirs_above(rel);
    Node& node = node_for(rel);
    node.state = Node::State::spliced_file;
    node.drop_children();
}

void PublicModel::removed(std::string_view rel) {
    Node& node = node_for(rel);
    node.state = Node::State::gone;
    node.drop_children();
}

PublicModel::DirState PublicModel::dir_state(std::string_view dir) const {
    const Node* node = &top_;
    bool made = false;
    for (std::string_view rest = dir; !rest.empty();) {
        const HeadPath head = split_first(rest);
        rest = head.rest;
        const auto it = node->children.find(head.first);
        if (it == node->children.end()) {
            // Below a made directory only what the steps put there; elsewhere, the tree.
            if (made) return DirState::none;
            return dirs_.open(dir) >= 0 ? DirState::existing : DirState::none;
        }
        node = it->second.get();
        switch (node->state) {
            case Node::State::kept:
                break;
            case Node::State::made_dir:
                made = true;
                break;
            default:
                return DirState::none;
        }
    }
    return node->state == Node::State::made_dir ? DirState::made : DirState::existing;
}

PublicModel::Target PublicModel::resolve(std::string_view rel) const {
    std::vector<std::string> pending;
    push_components(rel, pending);
    std::string at;  // the directory reached so far: real directories and made ones, no links
    // Per component of `at`, its recorded node (none where no step touched it) and whether a
    // step makes it.
    struct Level {
        const Node* node;
        bool made;
    };
    std::vector<Level> levels;
    const auto node_at = [&] { return levels.empty() ? &top_ : levels.back().node; };
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (at.empty()) return {Target::Kind::outside, std::string(rel)};
            at = std::string(parent(at));
            levels.pop_back();
            continue;
        }
        const bool last = pending.empty();
        const std::string here = child(at, name);
        const Node* above = node_at();
        const Node* node = nullptr;
        if (above != nullptr) {
            const auto it = above->children.find(name);
            if (it != above->children.end()) node = it->second.get();
        }
        if (node != nullptr && node->state != Node::State::kept) {
            switch (node->state) {
                case Node::State::builtin_file:
                    return last ? Target{Target::Kind::builtin, here} : Target{};
                case Node::State::spliced_file:
                    return last ? Target{Target::Kind::spliced, here} : Target{};
                case Node::State::made_dir:
                    if (last) return {};
                    at = here;
                    levels.push_back({node, true});
                    continue;
                default:
                    return {};  // gone
            }
        }
        // A directory the sync makes holds only what it puts there.
        if (!levels.empty() && levels.back().made) return {};
        const int fd = dirs_.open(at);
        struct stat st {};
        if (fd < 0 || ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
        if (S_ISDIR(st.st_mode)) {
            if (last) return {};
            at = here;
            levels.push_back({node, false});
            continue;
        }
        if (S_ISREG(st.st_mode)) return last ? Target{Target::Kind::public_, here} : Target{};
        if (!S_ISLNK(st.st_mode) || ++links > MOST_LINKS) return {};
        const std::optional<std::string> target = link_text(fd, name);
        if (!target) return {};
        if (target->front() != '/') {
            push_components(*target, pending);
            continue;
        }
        // An absolute link: followed into the model where it names the root by its real path.
        const std::optional<std::string_view> below =
            real_root_ ? below_root(*target, *real_root_) : std::nullopt;
        if (!below) return {Target::Kind::outside, std::string(rel)};
        at.clear();
        levels.clear();
        push_components(*below, pending);
    }
    return {};
}

}  // namespace sdk::cli::zel_sync::detail

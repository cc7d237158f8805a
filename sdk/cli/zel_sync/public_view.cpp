#include "sdk/cli/zel_sync/public_view.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync/relpath.hpp"
#include "sdk/cli/zel_sync/walk.hpp"
#include "support/failures.hpp"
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

constexpr const char* IMMUTABLE = "immutable";
constexpr const char* APPEND_ONLY = "append-only";

// Whether this process may do `mode` (W_OK, X_OK) in the directory `fd`: 0, or the errno value
// that says why not. The process's own ids and capabilities decide (AT_EACCESS), as for the
// writes themselves.
int access_error(int fd, int mode) {
    if (::faccessat(fd, "", mode, AT_EACCESS | AT_EMPTY_PATH) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    return ::faccessat(fd, ".", mode, AT_EACCESS) == 0 ? 0 : errno;
}

// Why the kernel refuses to change what stands at `name` in the directory `dir_fd` ("" for the
// directory itself) whatever the permissions: "immutable" or "append-only" where that attribute
// is set, none where neither is set or the file system cannot tell.
const char* attribute_of(int dir_fd, const std::string& name) {
    struct statx stx {};
    const int flags = AT_SYMLINK_NOFOLLOW | (name.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(dir_fd, name.c_str(), flags, 0, &stx) != 0) return nullptr;
    const auto has = [&](std::uint64_t attribute) {
        return (stx.stx_attributes_mask & attribute) != 0 && (stx.stx_attributes & attribute) != 0;
    };
    if (has(STATX_ATTR_IMMUTABLE)) return IMMUTABLE;
    if (has(STATX_ATTR_APPEND)) return APPEND_ONLY;
    return nullptr;
}

// The walk of a public directory in the way of a copy: every name below it that is no directory
// (links not followed), and every directory in it checked to be one this process may empty.
class InTheWay final : public WalkVisitor {
  public:
    InTheWay(const Root& root, const std::string& where, std::vector<std::string>& files)
        : root_(root), where_(where), files_(files) {}

    void take(int fd, const std::string&, WalkMode, std::vector<Listed>& listed,
              std::vector<WalkItem>& items) override {
        for (Listed& e : listed) {
            bool is_dir = e.type == DT_DIR;
            if (e.type == DT_UNKNOWN) {
                struct stat st {};
                is_dir = ::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISDIR(st.st_mode);
            }
            items.push_back({.name = std::move(e.name), .is_dir = is_dir});
        }
        std::sort(items.begin(), items.end());
    }
    void file(const std::string& dir, const WalkItem& item) override {
        files_.push_back(child(dir, item.name));
    }
    bool pass_over(int, const std::string&, const WalkItem&, int) override { return false; }
    bool entered(int fd, const std::string& rel, const DirStatus&, WalkMode) override {
        if (const int err = access_error(fd, W_OK | X_OK))
            support::throw_os_error(err, where_ + "cannot write in " + root_.shown(rel));
        return true;
    }
    [[nodiscard]] std::string shown(std::string_view rel) const override {
        return where_ + root_.shown(rel);
    }

  private:
    const Root& root_;
    const std::string& where_;
    std::vector<std::string>& files_;
};

}  // namespace

PublicView::PublicView(const Root& root)
    : root_(root),
      reader_(root, BeneathDirs::Resolution::beneath, Mounts::refused),
      real_root_(support::path_of_descriptor(root.fd.get())) {}

void PublicView::Node::drop_children() noexcept {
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

PublicView::Node& PublicView::node_for(std::string_view rel) {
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

void PublicView::made_dirs_above(std::string_view rel) {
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
                   (fresh && reader_.dir(rel.substr(0, done)) < 0)) {
            next.state = Node::State::made_dir;
            next.drop_children();
            made = true;
        }
        node = &next;
    }
}

void PublicView::copied(std::string_view rel) {
    made_dirs_above(rel);
    Node& node = node_for(rel);
    node.state = Node::State::builtin_file;
    node.drop_children();
}

void PublicView::spliced(std::string_view rel) {
    made_dirs_above(rel);
    Node& node = node_for(rel);
    node.state = Node::State::spliced_file;
    node.drop_children();
}

void PublicView::removed(std::string_view rel) {
    Node& node = node_for(rel);
    node.state = Node::State::gone;
    node.drop_children();
}

std::string PublicView::Refusal::which_is() const {
    return attribute != nullptr ? std::string(", which is ") + attribute : std::string();
}

bool PublicView::Refusal::append_only() const noexcept { return attribute == APPEND_ONLY; }

std::vector<std::string> PublicView::files_below(std::string_view dir, const std::string& where) {
    const SplitPath parts = split(dir);
    const WalkStart start = open_walk_dir(reader_.dir(parts.dir), std::string(parts.name).c_str());
    if (!start.fd.valid()) support::throw_os_error(errno, where + "cannot list " + shown(dir));
    std::vector<std::string> files;
    InTheWay visitor(root_, where, files);
    (void)visitor.entered(start.fd.get(), std::string(dir), start.status, WalkMode::everything);
    walk_below(start, std::string(dir), WalkMode::everything, visitor);
    return files;
}

PublicView::Descent PublicView::descend(std::string_view path) const {
    Descent d{Descent::End::reached, &top_, false, 0};
    for (std::string_view rest = path; !rest.empty();) {
        const HeadPath head = split_first(rest);
        rest = head.rest;
        d.length += (d.length == 0 ? 0 : 1) + head.first.size();
        const auto it = d.node->children.find(head.first);
        if (it == d.node->children.end()) {
            d.end = Descent::End::unrecorded;
            return d;
        }
        d.node = it->second.get();
        switch (d.node->state) {
            case Node::State::kept:
                break;
            case Node::State::made_dir:
                d.made = true;
                break;
            case Node::State::gone:
                d.end = Descent::End::gone;
                return d;
            case Node::State::builtin_file:
            case Node::State::spliced_file:
                d.end = rest.empty() ? Descent::End::reached : Descent::End::file;
                return d;
        }
    }
    return d;
}

PublicView::Way PublicView::way_for(std::string_view rel) {
    // A directory on the way that a step removes holds nothing of what stood there, one that a
    // step makes only what the steps put there, and a file a step puts there is no directory.
    const SplitPath parts = split(rel);
    const Descent d = descend(parts.dir);
    switch (d.end) {
        case Descent::End::unrecorded:
            if (d.made) return {Way::Kind::missing, {}};
            return way_as_it_stands(rel);
        case Descent::End::gone:
            return {Way::Kind::missing, {}};
        case Descent::End::file:
            return {Way::Kind::non_directory, std::string(rel.substr(0, d.length))};
        case Descent::End::reached:
            break;
    }
    if (d.node->state != Node::State::kept && d.node->state != Node::State::made_dir)
        return {Way::Kind::non_directory, std::string(parts.dir)};
    if (const auto it = d.node->children.find(parts.name); it != d.node->children.end()) {
        switch (it->second->state) {
            case Node::State::kept:
            case Node::State::made_dir:
                return {Way::Kind::directory, std::string(rel)};
            default:
                return {};  // nothing, or a file a step put there: the rename replaces it
        }
    }
    if (d.made) return {Way::Kind::missing, {}};
    return way_as_it_stands(rel);
}

PublicView::Way PublicView::way_as_it_stands(std::string_view rel) {
    const SplitPath parts = split(rel);
    const std::string name(parts.name);
    const std::string_view dir = parts.dir;
    struct stat st {};
    if (const int dir_fd = reader_.dir(dir); dir_fd >= 0) {
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
        if (S_ISDIR(st.st_mode)) return {Way::Kind::directory, std::string(rel)};
        return {Way::Kind::clear, {}, S_ISLNK(st.st_mode)};
    }
    // A missing directory is created; any other failure is met again by the write in its turn.
    if (errno == ENOENT) return {Way::Kind::missing, {}};
    if (errno != ENOTDIR && errno != ELOOP) return {};
    // Something on the way is no directory: find it, one component at a time.
    Fd held;
    int at = root_.fd.get();
    for (size_t end = 0;;) {
        const size_t slash = dir.find('/', end);
        const std::string_view prefix = dir.substr(0, slash);
        const std::string comp(prefix.substr(end));
        if (::fstatat(at, comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
        if (S_ISLNK(st.st_mode)) return {Way::Kind::link, std::string(prefix)};
        if (!S_ISDIR(st.st_mode)) return {Way::Kind::non_directory, std::string(prefix)};
        if (slash == std::string_view::npos) return {};  // changed meanwhile; the write will tell
        held = Fd(::openat(at, comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!held.valid()) return {};
        at = held.get();
        end = slash + 1;
    }
}

bool PublicView::touched(std::string_view rel) const {
    const Descent d = descend(rel);
    switch (d.end) {
        case Descent::End::unrecorded:
            return d.made;
        case Descent::End::reached:
            return d.made || d.node->state != Node::State::kept;
        default:
            return true;
    }
}

PublicView::Refusal PublicView::refusal(std::string_view dir, int mode) {
    std::string key(dir);
    key.push_back(mode == X_OK ? 'x' : 'w');
    if (const auto it = refusals_.find(key); it != refusals_.end()) return it->second;
    const int fd = reader_.dir(dir);
    Refusal r{fd < 0 ? errno : access_error(fd, mode)};
    // The access check refuses an immutable directory (EPERM) without saying why.
    if (fd >= 0 && (r.err == 0 || r.err == EPERM) && (mode & W_OK) != 0) {
        r.attribute = attribute_of(fd, "");
        if (r.attribute != nullptr) r.err = EPERM;
    }
    refusals_.emplace(std::move(key), r);
    return r;
}

const char* PublicView::fixed_attribute(std::string_view rel) {
    const SplitPath parts = split(rel);
    const int fd = reader_.dir(parts.dir);
    if (fd < 0) return nullptr;
    return attribute_of(fd, std::string(parts.name));
}

PublicView::DirState PublicView::dir_state(std::string_view dir) {
    const Descent d = descend(dir);
    switch (d.end) {
        case Descent::End::unrecorded:
            // Below a made directory only what the steps put there; elsewhere, the tree.
            if (d.made) return DirState::none;
            return reader_.dir(dir) >= 0 ? DirState::existing : DirState::none;
        case Descent::End::reached:
            if (d.node->state == Node::State::made_dir) return DirState::made;
            return d.node->state == Node::State::kept ? DirState::existing : DirState::none;
        default:
            return DirState::none;
    }
}

PublicView::Target PublicView::resolve(std::string_view rel,
                                       std::vector<std::string>* links_on_way) {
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
        const int fd = reader_.dir(at);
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
        if (links_on_way != nullptr) links_on_way->push_back(here);
        const std::optional<std::string> target = link_text(fd, name);
        if (!target) return {};
        if (target->front() != '/') {
            push_components(*target, pending);
            continue;
        }
        // An absolute link: followed into the view where it names the root by its real path.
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

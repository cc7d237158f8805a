#include "sdk/cli/zel_sync/plan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/relpath.hpp"
#include "support/failures.hpp"
#include "support/utf8.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

constexpr std::string_view IP_YML = "ip.yml";

// The names in the directory `fd`, with what each is (links not followed), in name order.
struct Named {
    std::string name;
    bool is_dir;
};
// None, with errno set, when it cannot be listed.
std::optional<std::vector<Named>> everything_in(int fd) {
    const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
    if (dir == nullptr) {
        const int err = errno;
        if (own >= 0) ::close(own);
        errno = err;
        return std::nullopt;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, &::closedir);
    std::vector<Named> out;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            is_dir = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISDIR(st.st_mode);
        }
        out.push_back({std::string(name), is_dir});
    }
    std::sort(out.begin(), out.end(),
              [](const Named& a, const Named& b) { return a.name < b.name; });
    return out;
}

// Hands every entry below the public directory `rel` that is no directory (links not
// followed) to `on_file` as its "/"-joined path, depth first in path order; a directory that
// cannot be listed throws, its message beginning with `where`. One directory descriptor is held
// at a time (BeneathDirs goes down from the last directory it opened), so a deep chain costs
// time in proportion to its depth.
template <class OnFile>
void for_each_file_below(PublicTree& tree, const std::string& rel, const std::string& where,
                         OnFile on_file) {
    BeneathDirs dirs(tree.root_fd());
    struct Frame {
        std::vector<Named> names;
        size_t next = 0;
        size_t prefix_size = 0;
    };
    std::string prefix = rel;
    std::vector<Frame> stack;
    const auto enter = [&](size_t prefix_size) {
        const int fd = dirs.open(prefix);
        std::optional<std::vector<Named>> names;
        if (fd >= 0) names = everything_in(fd);
        if (!names) support::throw_os_error(errno, where + "cannot list " + tree.shown(prefix));
        stack.push_back({std::move(*names), 0, prefix_size});
        prefix.push_back('/');
    };
    enter(rel.size());
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.names.size()) {
            prefix.resize(top.prefix_size);
            stack.pop_back();
            continue;
        }
        const Named entry = std::move(top.names[top.next++]);
        const size_t before = prefix.size();
        prefix.append(entry.name);
        if (entry.is_dir) {
            enter(before);
            continue;
        }
        on_file(prefix);
        prefix.resize(before);
    }
}

class Planner {
  public:
    Planner(const std::vector<SharedFile>& b_files, const std::vector<SharedFile>& p_files,
            TreeReader& builtin_side, TreeReader& public_side, PublicTree& public_tree)
        : b_files_(b_files),
          p_files_(p_files),
          removed_(p_files.size(), false),
          builtin_side_(builtin_side),
          public_side_(public_side),
          public_tree_(public_tree) {}

    Plan run() {
        for (const SharedFile& file : b_files_) {
            const std::string& rel = file.rel;
            if (rel == IP_YML) {
                plan_splice();
            } else if (owned(rel)) {
                plan_.steps.push_back({Step::Kind::copy, rel, true});
            } else {
                plan_.steps.push_back({Step::Kind::copy, rel, !make_way(rel)});
            }
        }
        // The public files that the builtin lacks, in path order.
        size_t i = 0;
        for (size_t j = 0; j < p_files_.size(); ++j) {
            while (i < b_files_.size() && rel_path_less(b_files_[i].rel, p_files_[j].rel)) ++i;
            const bool in_builtin = i < b_files_.size() && b_files_[i].rel == p_files_[j].rel;
            if (!in_builtin && !removed_[j]) remove(j);
        }
        return std::move(plan_);
    }

  private:
    // The position of `rel` in the public shared set, when the gate owns such a file there.
    [[nodiscard]] std::optional<size_t> owned(std::string_view rel) const {
        const auto it = std::lower_bound(
            p_files_.begin(), p_files_.end(), rel,
            [](const SharedFile& f, std::string_view r) { return rel_path_less(f.rel, r); });
        if (it == p_files_.end() || it->rel != rel) return std::nullopt;
        return static_cast<size_t>(it - p_files_.begin());
    }

    void remove(size_t j) {
        removed_[j] = true;
        plan_.steps.push_back({Step::Kind::remove, p_files_[j].rel, false});
    }

    void plan_splice() {
        using Outside = TreeReader::Outside;
        const std::string b_text =
            descriptor_text(builtin_side_.read_descriptor(IP_YML, Outside::read).bytes);
        // A public descriptor that leads out of its tree is not read: its lines are not the
        // public side's to keep, so the splice starts from nothing and replaces the link.
        const auto p = public_side_.read_descriptor_if_regular(IP_YML, Outside::skip);
        const bool outside = p && !p->beneath;
        const std::string p_text = p && p->beneath ? descriptor_text(p->bytes) : std::string();
        if (!outside && normalize_ip_yml(b_text) == normalize_ip_yml(p_text)) return;
        plan_.steps.push_back({Step::Kind::splice, std::string(IP_YML), false});
        plan_.spliced = splice_public_ip_yml(b_text, p_text);
        plan_.dropped = dropped_public_parts(b_text, p_text);
    }

    // Whatever stands where the copy of `rel` must go is planned for removal first, when the
    // gate owns it all; otherwise the sync is refused here, before anything is written. True
    // when nothing can be there once the steps before the copy are done.
    bool make_way(const std::string& rel) {
        const std::string_view dir = parent(rel);
        if (!missing_below_.empty() && within(dir, missing_below_)) return true;
        const PublicTree::Way way = public_tree_.way_for(rel);
        switch (way.kind) {
            case PublicTree::Way::Kind::clear:
                return false;  // a file may be there after all (in a directory not listed)
            case PublicTree::Way::Kind::missing:
                // A directory that does not exist yet stays so for everything below it.
                missing_below_.assign(dir);
                return true;
            case PublicTree::Way::Kind::directory:
                clear_directory(rel);
                return true;
            case PublicTree::Way::Kind::link:
            case PublicTree::Way::Kind::non_directory:
                if (const auto j = owned(way.at)) {
                    if (!removed_[*j]) remove(*j);
                    missing_below_ = way.at;
                    return true;
                }
                if (way.kind == PublicTree::Way::Kind::link) {
                    support::throw_os_error(
                        ELOOP, "refusing to write below " + public_tree_.shown(way.at) +
                                   ": a directory on the way is a symbolic link");
                }
                support::throw_os_error(
                    EEXIST, "cannot create the directory " + public_tree_.shown(way.at) +
                                ": something that is not a file of the shared set "
                                "stands there");
        }
        return false;
    }

    // A directory where the builtin has the file `rel`: its files are removed, then the
    // directories, provided every file in it is one of the shared set.
    void clear_directory(const std::string& rel) {
        const std::string where =
            "cannot replace the directory " + public_tree_.shown(rel) + " with a file: ";
        std::vector<size_t> files;
        for_each_file_below(public_tree_, rel, where, [&](const std::string& path) {
            const auto j = owned(path);
            if (!j) {
                support::throw_os_error(ENOTEMPTY, where + "it holds " + public_tree_.shown(path) +
                                                       ", which is not a file of the shared set");
            }
            files.push_back(*j);
        });
        std::sort(files.begin(), files.end());
        for (const size_t j : files) {
            if (!removed_[j]) remove(j);
        }
        plan_.steps.push_back({Step::Kind::remove_dirs, rel, false});
    }

    const std::vector<SharedFile>& b_files_;
    const std::vector<SharedFile>& p_files_;
    std::vector<bool> removed_;  // per public shared file: planned for removal already
    TreeReader& builtin_side_;
    TreeReader& public_side_;
    PublicTree& public_tree_;
    std::string missing_below_;  // a public directory known to be missing, or made so by the plan
    Plan plan_;
};

}  // namespace

Plan make_plan(const std::vector<SharedFile>& b_files, const std::vector<SharedFile>& p_files,
               TreeReader& builtin_side, TreeReader& public_side, PublicTree& public_tree) {
    return Planner(b_files, p_files, builtin_side, public_side, public_tree).run();
}

}  // namespace sdk::cli::zel_sync::detail

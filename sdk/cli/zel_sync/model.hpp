#pragma once
// The public tree as the steps a sync has decided so far will leave it.
//
// A sync decides every step before its first write, in log order. Most decisions look only at
// one path, which no earlier step changes: every write replaces a name with a new file and
// leaves the file that stood there untouched. A symbolic link of the public tree is different:
// what it leads to can be a file that an earlier step copies, replaces or deletes, or a name that
// an earlier step creates. The model answers for such a link what the tree will hold by the time
// its step comes: the steps so far are recorded here, in a tree of the names they touched, and a
// path is resolved component by component, links followed, through the recorded steps first and
// the tree as it stands otherwise. It also says which directories will exist, for the checks of
// what this process may write.
//
// Links that leave the public tree lead to files the sync never writes, except an absolute link
// back into the tree by the root's own real path, which is followed into the model; a link that
// leaves and comes back by another way (a bind mount, a link elsewhere that points back) is read
// as the tree stands before the sync.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/cli/zel_sync/beneath.hpp"

namespace sdk::cli::zel_sync::detail {

class PublicModel {
  public:
    // The tree `root` (which must outlive this) before any step.
    explicit PublicModel(const Root& root);

    // The recorded steps, in log order.
    void copied(std::string_view rel);   // rel now holds the builtin file rel (directories made)
    void spliced(std::string_view rel);  // rel now holds the new descriptor
    void removed(std::string_view rel);  // rel, and everything below it, is gone

    // Where root/rel leads, links followed.
    struct Target {
        enum class Kind {
            none,     // nothing, or something that is no regular file
            public_,  // the public file `rel`, as it stands before the sync
            builtin,  // the builtin file `rel` (copied by an earlier step)
            spliced,  // the new descriptor (written by an earlier step)
            outside,  // a file outside the public tree, read through root/rel as it stands
        };
        Kind kind = Kind::none;
        std::string rel;
    };
    [[nodiscard]] Target resolve(std::string_view rel) const;

    // Whether the directory root/dir will exist as a directory once the recorded steps are done
    // (`made`: one of them makes it, so it is new and holds only what they put there).
    enum class DirState { none, existing, made };
    [[nodiscard]] DirState dir_state(std::string_view dir) const;

  private:
    // A name some recorded step touched, and what the steps leave there; `kept` for a directory
    // that stood in the tree and stays, with recorded names below it.
    struct Node {
        enum class State { kept, builtin_file, spliced_file, gone, made_dir } state = State::kept;
        std::map<std::string, std::unique_ptr<Node>, std::less<>> children;

        Node() = default;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        // Without recursion: a chain of names may be as deep as the tree.
        ~Node() { drop_children(); }
        void drop_children() noexcept;
    };
    // The node of `rel`, made (as kept directories) with those above it where missing; the
    // directories above that no step has touched are looked up in the tree.
    Node& node_for(std::string_view rel);
    void made_dirs_above(std::string_view rel);

    mutable BeneathDirs dirs_;
    Node top_;
    std::optional<std::string> real_root_;  // the root's path as the kernel names it
};

}  // namespace sdk::cli::zel_sync::detail

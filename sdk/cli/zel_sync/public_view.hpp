#pragma once
// The plan's one view of the public tree: what stands at a path, as the tree stands before the
// sync and as the steps decided so far will leave it.
//
// A sync decides every step before its first write, in log order, and each decision asks this
// view: what stands where a copy goes (a directory on the way that is missing, that is no
// directory, that is a link; a directory at the path itself), which directories will exist,
// whether a public file is still there or a step has removed or replaced it, what a public
// symbolic link leads to by the time its step comes, what this process may do in a directory and
// what the kernel refuses whatever the permissions. The dry run is the plan, so it sees exactly
// this. Every look goes through the view's one reader of the public tree, which opens the
// directories below the root as the writer does (links and mount points refused on the way), so
// the plan judges the tree the writer will meet.
//
// The steps are recorded in a tree of the names they touched, and a path is looked up through
// the recorded steps first and the tree as it stands otherwise. Most decisions look only at one
// path that no earlier step changes: every write replaces a name with a new file and leaves the
// file that stood there untouched. A symbolic link is different: what it leads to can be a file
// that an earlier step copies, replaces or deletes, or a name that an earlier step creates, so it
// is resolved component by component, links followed, through the recorded steps.
//
// Links that leave the public tree lead to files the sync never writes, except an absolute link
// back into the tree by the root's own real path, which is followed into the view; a link that
// leaves and comes back by another way (a bind mount, a link elsewhere that points back) is read
// as the tree stands before the sync.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/reader.hpp"

namespace sdk::cli::zel_sync::detail {

class PublicView {
  public:
    // The tree `root` (which must outlive this) before any step.
    explicit PublicView(const Root& root);

    // ---- The steps decided so far, recorded in log order ----

    void copied(std::string_view rel);   // rel now holds the builtin file rel (directories made)
    void spliced(std::string_view rel);  // rel now holds the new descriptor
    void removed(std::string_view rel);  // rel, and everything below it, is gone

    // ---- What stands at a path once they are done ----

    // What stands where a file rel is to go, links not followed.
    struct Way {
        enum class Kind {
            clear,          // nothing; or a file, link or FIFO at rel, which the rename replaces
            missing,        // nothing can stand at rel: a directory on the way is not there, or
                            // a step makes it, which holds only what the steps put there
            directory,      // a directory at rel
            non_directory,  // a component of rel's directory part that is no directory, at `at`
            link,           // a component of rel's directory part that is a symbolic link
        };
        Kind kind = Kind::clear;
        std::string at;     // the "/"-joined path of what stands there
        bool link = false;  // clear: a symbolic link stands at rel
    };
    [[nodiscard]] Way way_for(std::string_view rel);

    // Whether what stood at rel before the sync (a public file of the shared set) is no longer
    // there: a step removed or replaced it, or a directory above it.
    [[nodiscard]] bool touched(std::string_view rel) const;

    // Where root/rel leads, links followed; the links on the way (rel itself first, when it is
    // one) are put in `links` when given.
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
    [[nodiscard]] Target resolve(std::string_view rel, std::vector<std::string>* links = nullptr);

    // Every name below the public directory root/dir, as it stands, that is no directory (links
    // not followed), each once; each directory on the way (dir itself included) checked to
    // be one this process may empty. Throws, its message beginning with `where`, when a directory
    // cannot be listed or may not be written in.
    [[nodiscard]] std::vector<std::string> files_below(std::string_view dir,
                                                       const std::string& where);

    // Whether the directory root/dir will exist as a directory once the recorded steps are done
    // (`made`: one of them makes it, so it is new and holds only what they put there).
    enum class DirState { none, existing, made };
    [[nodiscard]] DirState dir_state(std::string_view dir);

    // ---- What may be changed there, as the tree stands ----

    // Why a directory may not be used as asked: errno 0 when it may.
    struct Refusal {
        int err = 0;
        const char* attribute = nullptr;  // "immutable", "append-only"
        explicit operator bool() const noexcept { return err != 0; }
        // ", which is immutable", or nothing.
        [[nodiscard]] std::string which_is() const;
        // Refused for an append-only directory, which still takes a new directory.
        [[nodiscard]] bool append_only() const noexcept;
    };
    // Whether this process may do `mode` (W_OK | X_OK, or X_OK) in the existing directory
    // root/dir, by its own ids and capabilities; a read-only file system (EROFS) and an immutable
    // or append-only directory (EPERM, with the attribute) refuse a write whatever the
    // permissions (an append-only directory takes new names but lets none go, and every write of
    // the sync lets a temporary name go). Each directory is looked at once.
    [[nodiscard]] Refusal refusal(std::string_view dir, int mode);

    // "immutable" or "append-only" when the public file root/rel (in an existing directory) has
    // that attribute, so that it can be neither replaced nor deleted; none when it has neither,
    // or when it or its directory cannot be looked at (met again by the step in its turn).
    [[nodiscard]] const char* fixed_attribute(std::string_view rel);

    // The one reader of the public tree, for the contents the plan compares and reads.
    [[nodiscard]] TreeReader& reader() noexcept { return reader_; }
    // root/rel as messages show it.
    [[nodiscard]] std::string shown(std::string_view rel) const { return root_.shown(rel); }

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
    // How far the recorded names lead down a path: to its own node (`reached`), to a name no
    // step touched (`unrecorded`), to a name a step removed (`gone`) or to a file a step put
    // there above the path's end (`file`, the first `length` bytes of the path).
    struct Descent {
        enum class End { reached, unrecorded, gone, file } end;
        const Node* node;  // the last node on the way
        bool made;         // a directory on the way is one a step makes
        size_t length;     // of the part of the path walked
    };
    [[nodiscard]] Descent descend(std::string_view path) const;
    // The node of `rel`, made (as kept directories) with those above it where missing; the
    // directories above that no step has touched are looked up in the tree.
    Node& node_for(std::string_view rel);
    void made_dirs_above(std::string_view rel);
    // The tree as it stands: what stands where a file rel is to go.
    Way way_as_it_stands(std::string_view rel);

    const Root& root_;
    TreeReader reader_;
    Node top_;
    std::optional<std::string> real_root_;               // the root's path as the kernel names it
    std::unordered_map<std::string, Refusal> refusals_;  // by directory and mode
};

}  // namespace sdk::cli::zel_sync::detail

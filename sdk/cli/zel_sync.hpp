#pragma once
// The analyzer mirror gate.
//
// The analyzer IP exists twice: the builtin tree inside the SDK checkout
// (<sdk_root>/ip/corvane/zel), where changes are made, and the public tree, the `cvr-zel`
// checkout beside it. The gate owns the set of files that both must hold identically (the
// shared set), the ip.yml normalizer that removes the four parts the descriptors may differ in
// (header block, version line, test_dir line, tests block), the comparison, and the sync that
// carries builtin changes into the public tree.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::cli::zel_sync {

// The environment variable that overrides where the public checkout is.
inline constexpr std::string_view PUBLIC_ROOT_ENV = "CVR_ZEL_PUBLIC_ROOT";

// The four kinds of finding.
enum class DriftKind { missing_in_public, missing_in_builtin, content, ip_yml_content };

// The kind as the reports name it: "missing-in-public", "missing-in-builtin", "content",
// "ip-yml-content".
[[nodiscard]] std::string_view to_string(DriftKind kind) noexcept;

// One drift finding. `path` is root-relative with "/" between components; `detail` is empty
// for the missing kinds, "byte content differs" for content and the unified diff of the
// normalized descriptors for ip_yml_content.
struct Drift {
    DriftKind kind;
    std::string path;
    std::string detail;

    friend bool operator==(const Drift&, const Drift&) = default;
};

// "[kind] path", followed by ": detail" when the detail is not empty.
[[nodiscard]] std::string to_string(const Drift& drift);

struct DriftHash {
    [[nodiscard]] size_t operator()(const Drift& drift) const noexcept;
};

// The builtin tree: <sdk_root>/ip/corvane/zel when it holds ip.yml as a regular file (links
// followed); none otherwise or outside an SDK checkout. Asks the SDK-root resolver every time.
[[nodiscard]] std::optional<std::filesystem::path> builtin_root();

// The public tree: $CVR_ZEL_PUBLIC_ROOT when set and not empty (a leading "~" or "~user"
// expanded through the account database), else `cvr-zel` beside the SDK checkout; none when
// the chosen directory holds no regular ip.yml. Throws when a "~user" has no home directory.
[[nodiscard]] std::optional<std::filesystem::path> public_root();

// The descriptor text without its exempt parts, rejoined with "\n" and one final "\n".
[[nodiscard]] std::string normalize_ip_yml(std::string_view text);

// Told how a long run goes, on the calling thread: a stage of `total` files begins ("compared",
// "copied"), one more of them is done, the stage ends. The command line shows it as a line on
// the terminal.
class Progress {
  public:
    virtual ~Progress() = default;
    virtual void begin(std::string_view verb, size_t total) noexcept = 0;
    virtual void step() noexcept = 0;
    virtual void end() noexcept = 0;
};

struct CompareOptions {
    // Where the warnings of a check go (a builtin file that a symbolic link leads out of the SDK
    // checkout, which a sync refuses to publish; a builtin link that leads to no file); when
    // none is given they are printed on standard error, "zel_sync: warning: ...", as they are
    // found.
    std::vector<std::string>* warnings = nullptr;
    // Told how the comparison goes, when given.
    Progress* progress = nullptr;
};

// All drift between the two trees' shared sets: missing-in-public, then missing-in-builtin,
// then content and ip-yml-content findings, each stage in path order. Nothing is caught; it
// throws:
//   - support::ValueError (a std::invalid_argument) when the trees contain each other (one
//     directory, one inside the other, a directory mounted in both, an overlay with a layer in
//     the builtin tree): "refusing to work on trees that contain each other: builtin <b> and
//     public <p> ...";
//   - std::system_error when a root is missing or cannot be opened ("cannot open <root>: ...";
//     support::FileNotFound with ENOENT for a missing one);
//   - std::system_error for the first file in path order that cannot be read: no permission,
//     not a regular file (EACCES, EISDIR, EINVAL, ...): "cannot read <path>...";
//   - support::FileTooLarge (a support::ValueError) for an ip.yml over 16 MiB: "cannot read
//     <path> (larger than 16 MiB, the most an ip.yml descriptor may hold)";
//   - std::bad_alloc when memory runs out.
[[nodiscard]] std::vector<Drift> compare_trees(const std::filesystem::path& builtin_tree,
                                               const std::filesystem::path& public_tree,
                                               CompareOptions options = {});

struct SyncOptions {
    bool dry_run = false;
    // Where the warnings of a sync go (a public exempt part that the splice leaves out, a
    // builtin link that leads to no file); when none is given they are printed on standard
    // error, "zel_sync: warning: ...", as they are found, before anything is written.
    std::vector<std::string>* warnings = nullptr;
    // Told how the comparisons and the copies go, when given.
    Progress* progress = nullptr;
};

// One action of a sync: what it does, to which root-relative path, and its line in the action
// log ("splice ip.yml (exempt lines preserved): <public root>/ip.yml", "copy <path>", "delete
// (extra in public) <path>", paths shown by support::quote_path).
struct Action {
    enum class Kind { splice, copy, remove } kind;
    std::string path;
    std::string text;

    friend bool operator==(const Action&, const Action&) = default;
};

// What every failure of a sync that came before its first write also is: the public tree is as
// it was (a refusal, an unreadable builtin file, a dry run's failure, overlapping trees, ...).
// It is thrown as Refused<Kind>, which is still the kind the failure is (a value failure is a
// std::invalid_argument, an operating-system failure a std::system_error, ...), with the same
// what() and error code, so a caller catches either:
//
//     try { sync_trees(b, p); }
//     catch (const NothingWritten&) { /* the public tree is untouched */ }
//     catch (const std::exception&) { /* failed midway: the actions done so far stay */ }
class NothingWritten {
  public:
    virtual ~NothingWritten() = default;
};

template <class Kind>
class Refused : public Kind, public NothingWritten {
  public:
    explicit Refused(const Kind& failure) : Kind(failure) {}
};

// sync_trees() with every action typed, in log order.
[[nodiscard]] std::vector<Action> sync_actions(const std::filesystem::path& builtin_tree,
                                               const std::filesystem::path& public_tree,
                                               SyncOptions options = {});

// Makes the public tree's shared set equal to the builtin one and returns the action log
// ("splice ip.yml (exempt lines preserved): <path>", "copy <rel>", "delete (extra in public)
// <rel>", paths shown by support::quote_path). With dry_run the trees are only read. Everything
// that makes it refuse the work (overlapping trees, a builtin directory it may not list,
// something in the way that is not the gate's to delete) is found before the first write, so
// such a run changes nothing and a dry run refuses alike. Throws on the first failing read or
// write; writes made before it stay. A failure before the first write (every failure of a dry
// run) is a NothingWritten as well as its own kind.
[[nodiscard]] std::vector<std::string> sync_trees(const std::filesystem::path& builtin_tree,
                                                  const std::filesystem::path& public_tree,
                                                  SyncOptions options = {});

// The program: parses `argv` (without the program name; the process's own arguments when
// absent), resolves both trees and runs `check` or `sync`. Returns the exit status: 0 for OK,
// a skip, a completed sync, help or the version ("zel_sync <version>"); 1 for drift; 2 for a
// rejected command line; 3 for a skip under --strict; 4 for a failure under --strict (which
// has then been reported on standard error; without --strict a failure is thrown). While it runs,
// SIGINT and SIGTERM end the run cleanly (at once, or during a sync's writes between two steps) and
// are then raised again with the action they had before, which ends the process unless the caller
// handles them; then 128 + the signal is returned.
int main(std::optional<std::vector<std::string>> argv = std::nullopt);

}  // namespace sdk::cli::zel_sync

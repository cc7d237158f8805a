#pragma once
// Reads and writes below the public tree that can never leave it.
//
// Every path below the root is resolved relative to a directory descriptor of the root with
// symbolic links refused on the way (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or
// openat one component at a time with O_NOFOLLOW where openat2 is not available), so a link
// planted inside the tree cannot redirect a write or a deletion to a file elsewhere. Every write
// goes to a temporary file in the destination's directory and is renamed over the destination,
// so each destination holds either its old content or its new content, never a mixture.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace sdk::cli::zel_sync::detail {

// An owned file descriptor, closed on destruction.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

// A file opened for reading, with its status as it was when opened (copies take permission
// bits and times from it). Its path text, needed only for messages, is put together on demand
// from the root text and the relative path it was opened with, which must outlive it.
struct SourceFile {
    Fd fd;
    struct stat status {};
    bool has_status = false;  // BuiltinTree::open leaves the status to the first use
    std::string_view root_text;
    std::string_view rel;

    [[nodiscard]] std::string shown() const;
};

// Fills source.status unless it is there already. Throws when fstat fails.
void load_status(SourceFile& source);

// Opens `path` for reading, links followed; `path_text` (the path's text) must outlive the
// result. Throws the operating-system failure when it cannot be opened.
[[nodiscard]] SourceFile open_source(const std::string& path_text);

// The whole content of `source` from its start. Throws when a read fails.
[[nodiscard]] std::string read_all(const SourceFile& source);

// True when `a` holds exactly the bytes of `b`, whose status is loaded (`a` is read once, one
// byte past b's size, so it needs no status of its own). Throws when a read fails.
[[nodiscard]] bool same_bytes(const SourceFile& a, const SourceFile& b);

// Opens the files of the builtin tree relative to their directory (links followed: the
// builtin side is only read). The directory last used stays open, since a sorted walk visits
// a directory's files one after another.
class BuiltinTree {
  public:
    explicit BuiltinTree(const std::filesystem::path& root);

    // root/rel, where rel is "/"-joined, without its status. Throws when it cannot be opened.
    [[nodiscard]] SourceFile open(std::string_view rel);

  private:
    std::string root_text_;
    Fd root_fd_;
    std::string cached_dir_;
    Fd cached_fd_;
};

// A descriptor's bytes as text: UTF-8 with undecodable bytes replaced by U+FFFD, and every
// "\r\n" or lone "\r" read as "\n".
[[nodiscard]] std::string descriptor_text(std::string_view bytes);

// The recognisable names of the temporary files that a write uses until its rename.
inline constexpr std::string_view TEMP_PREFIX = ".zel_sync-";
inline constexpr std::string_view TEMP_SUFFIX = ".tmp";

class PublicTree {
  public:
    // How paths below the root are resolved: openat2 when the kernel has it (falling back by
    // itself when it does not), or always one component at a time.
    enum class Resolution { beneath, component_walk };

    // Opens the root directory (a link naming the root itself is followed: the caller chose
    // the root). Throws the operating-system failure when it cannot be opened.
    explicit PublicTree(const std::filesystem::path& root,
                        Resolution resolution = Resolution::beneath);

    PublicTree(const PublicTree&) = delete;
    PublicTree& operator=(const PublicTree&) = delete;

    // Paths below the root are "/"-joined texts; one with an empty, "." or ".." component is
    // refused.

    // root/rel opened for reading when it is a regular file; none when it is missing, is no
    // regular file or lies behind a symbolic link on the way. A final link is followed:
    // reading through it changes nothing. Throws when the file exists but cannot be opened.
    [[nodiscard]] std::optional<SourceFile> open_regular(std::string_view rel);

    // Replaces root/rel with `content`. An existing regular file keeps its permission bits; a
    // new file (or one that replaces a link) gets 0666 less the umask. The file and its
    // directory are flushed to disk before this returns.
    void write_durable(std::string_view rel, std::string_view content);

    // Replaces root/rel with a copy of `source`: content, then permission bits, access and
    // modification times and extended attributes (where the file systems keep them). Missing
    // parent directories are created.
    void copy_in(std::string_view rel, SourceFile& source);

    // Deletes root/rel (a link is deleted itself, never its target).
    void remove(std::string_view rel);

  private:
    // A descriptor of the directory root/dir (root itself for the empty path), or -1 with
    // errno set. The last one opened is kept, since a sorted walk visits a directory's files
    // one after another.
    int open_dir(std::string_view dir);
    // open_dir that creates missing directories and throws on failure.
    int make_dir(std::string_view dir);
    // open_dir that throws on failure.
    int existing_dir(std::string_view dir);
    int walk_dirs(std::string_view dir, bool create, Fd& out);
    [[nodiscard]] std::string text_of(std::string_view rel) const;
    void copy_content(const SourceFile& source, int dst, const std::string& dst_text);

    std::string root_text_;
    Fd root_fd_;
    bool try_openat2_;
    bool try_reflink_ = true;
    std::optional<std::string> cached_dir_;
    Fd cached_fd_;
    std::mt19937_64 rng_;
};

}  // namespace sdk::cli::zel_sync::detail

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

// A file of the builtin tree, opened for reading with links followed, and its status as it was
// when opened (copies take permission bits and times from it).
struct SourceFile {
    std::filesystem::path path;
    Fd fd;
    struct stat status {};
};

// Opens `path` for reading. Throws the operating-system failure when it cannot be opened.
[[nodiscard]] SourceFile open_source(const std::filesystem::path& path);

// The whole content of `source` from its start. Throws when a read fails.
[[nodiscard]] std::string read_all(const SourceFile& source);

// True when both files hold exactly the same bytes. Throws when a read fails.
[[nodiscard]] bool same_bytes(const SourceFile& a, const SourceFile& b);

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

    // root/rel opened for reading when it is a regular file; none when it is missing, is no
    // regular file or lies behind a symbolic link on the way. A final link is followed:
    // reading through it changes nothing. Throws when the file exists but cannot be opened.
    [[nodiscard]] std::optional<SourceFile> open_regular(const std::filesystem::path& rel);

    // Replaces root/rel with `content`. An existing regular file keeps its permission bits; a
    // new file (or one that replaces a link) gets 0666 less the umask. The file and its
    // directory are flushed to disk before this returns.
    void write_durable(const std::filesystem::path& rel, std::string_view content);

    // Replaces root/rel with a copy of `source`: content, then permission bits, access and
    // modification times and extended attributes (where the file systems keep them). Missing
    // parent directories are created.
    void copy_in(const std::filesystem::path& rel, const SourceFile& source);

    // Deletes root/rel (a link is deleted itself, never its target).
    void remove(const std::filesystem::path& rel);

private:
    // A descriptor of the directory root/dir (root itself for the empty path), or -1 with
    // errno set. The last one opened is kept, since a sorted walk visits a directory's files
    // one after another.
    int open_dir(const std::filesystem::path& dir);
    // open_dir that creates missing directories and throws on failure.
    int make_dir(const std::filesystem::path& dir);
    // open_dir that throws on failure.
    int existing_dir(const std::filesystem::path& dir);
    int walk_dirs(const std::filesystem::path& dir, bool create, Fd& out);
    [[nodiscard]] std::string text_of(const std::filesystem::path& rel) const;
    void copy_content(const SourceFile& source, int dst, const std::string& dst_text);

    std::filesystem::path root_;
    Fd root_fd_;
    bool try_openat2_;
    bool try_reflink_ = true;
    std::optional<std::filesystem::path> cached_dir_;
    Fd cached_fd_;
    std::mt19937_64 rng_;
};

}  // namespace sdk::cli::zel_sync::detail

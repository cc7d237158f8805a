// The comparison of the two trees' shared sets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync_descriptor.hpp"
#include "support/failures.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;
namespace su = support;

namespace sdk::cli::zel_sync {
namespace {

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return fd_; }

  private:
    int fd_;
};

int open_for_reading(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) su::throw_os_error(errno, "cannot read " + su::path_text(file));
    return fd;
}

// Fills `buf` as far as the file allows; returns the byte count (short only at the end).
// `file()` gives the path for the message, built only when a read fails.
template <class Where>
size_t read_chunk(int fd, char* buf, size_t size, const Where& file) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buf + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            su::throw_os_error(errno, "cannot read " + su::path_text(file()));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// Reads the rest of a file only to prove that it can be read.
template <class Where>
void drain(int fd, char* buf, size_t size, const Where& file) {
    while (read_chunk(fd, buf, size, file) == size) {
    }
}

std::string read_whole(const fs::path& file) {
    Fd fd(open_for_reading(file));
    std::string bytes;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.resize(static_cast<size_t>(st.st_size) + 1);
    } else {
        bytes.resize(65536);
    }
    size_t used = 0;
    while (true) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        const size_t n =
            read_chunk(fd.get(), bytes.data() + used, bytes.size() - used, [&] { return file; });
        used += n;
        if (used < bytes.size()) break;
    }
    bytes.resize(used);
    return bytes;
}

// Opens the files of one tree by their root-relative paths, relative to the directory that
// holds them: the shared set comes in path order, so consecutive files mostly share it, and
// the kernel does not walk the root's own path again for every file.
class TreeFiles {
  public:
    explicit TreeFiles(const fs::path& root) : root_(root) {
        root_fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root_fd_ < 0) su::throw_os_error(errno, "cannot read " + su::path_text(root));
    }
    ~TreeFiles() {
        if (dir_fd_ >= 0 && dir_fd_ != root_fd_) ::close(dir_fd_);
        ::close(root_fd_);
    }
    TreeFiles(const TreeFiles&) = delete;
    TreeFiles& operator=(const TreeFiles&) = delete;

    [[nodiscard]] fs::path path(const std::string& rel) const { return root_ / rel; }

    // A descriptor open for reading `rel`; the caller closes it.
    int open(const std::string& rel) {
        const size_t slash = rel.rfind('/');
        const std::string_view dir = slash == std::string::npos
                                         ? std::string_view()
                                         : std::string_view(rel).substr(0, slash);
        if (dir_fd_ < 0 || dir != dir_) {
            if (dir_fd_ >= 0 && dir_fd_ != root_fd_) ::close(dir_fd_);
            dir_fd_ = -1;
            dir_.assign(dir);
            if (dir.empty()) {
                dir_fd_ = root_fd_;
            } else {
                dir_fd_ = ::openat(root_fd_, dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dir_fd_ < 0)
                    su::throw_os_error(errno, "cannot read " + su::path_text(path(rel)));
            }
        }
        const char* name = rel.c_str() + (slash == std::string::npos ? 0 : slash + 1);
        const int fd = ::openat(dir_fd_, name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) su::throw_os_error(errno, "cannot read " + su::path_text(path(rel)));
        return fd;
    }

  private:
    fs::path root_;
    int root_fd_ = -1;
    int dir_fd_ = -1;
    std::string dir_;
};

// Byte comparison of two files, each read once to its end whatever the answer, in pieces small
// enough that both stay in the cache while they are compared.
class FileComparer {
  public:
    static constexpr size_t CHUNK = size_t{128} * 1024;

    FileComparer() : a_(new char[CHUNK]), b_(new char[CHUNK]) {}

    bool equal(TreeFiles& ta, TreeFiles& tb, const std::string& rel) {
        Fd fa(ta.open(rel));
        Fd fb(tb.open(rel));
        const auto a = [&] { return ta.path(rel); };
        const auto b = [&] { return tb.path(rel); };
        while (true) {
            const size_t na = read_chunk(fa.get(), a_.get(), CHUNK, a);
            const size_t nb = read_chunk(fb.get(), b_.get(), CHUNK, b);
            if (na != nb || std::memcmp(a_.get(), b_.get(), na) != 0) {
                if (na == CHUNK) drain(fa.get(), a_.get(), CHUNK, a);
                if (nb == CHUNK) drain(fb.get(), b_.get(), CHUNK, b);
                return false;
            }
            if (na < CHUNK) return true;
        }
    }

  private:
    std::unique_ptr<char[]> a_;
    std::unique_ptr<char[]> b_;
};

size_t combine(size_t seed, size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::string to_string(const Drift& drift) {
    std::string out;
    out.reserve(drift.kind.size() + drift.path.size() + drift.detail.size() + 5);
    out.append("[").append(drift.kind).append("] ").append(drift.path);
    if (!drift.detail.empty()) out.append(": ").append(drift.detail);
    return out;
}

size_t DriftHash::operator()(const Drift& drift) const noexcept {
    const std::hash<std::string> h;
    return combine(combine(h(drift.kind), h(drift.path)), h(drift.detail));
}

std::vector<Drift> compare_trees(const fs::path& builtin_tree, const fs::path& public_tree) {
    const std::vector<std::string> b_files = detail::shared_rel_paths(builtin_tree);
    const std::vector<std::string> p_files = detail::shared_rel_paths(public_tree);

    std::vector<Drift> missing_in_public, missing_in_builtin;
    std::vector<const std::string*> both;
    size_t i = 0, j = 0;
    while (i < b_files.size() || j < p_files.size()) {
        if (j == p_files.size() ||
            (i < b_files.size() && detail::rel_path_less(b_files[i], p_files[j]))) {
            missing_in_public.push_back({"missing-in-public", b_files[i++], ""});
        } else if (i == b_files.size() || detail::rel_path_less(p_files[j], b_files[i])) {
            missing_in_builtin.push_back({"missing-in-builtin", p_files[j++], ""});
        } else {
            both.push_back(&b_files[i]);
            ++i;
            ++j;
        }
    }

    std::vector<Drift> drifts = std::move(missing_in_public);
    drifts.insert(drifts.end(), std::make_move_iterator(missing_in_builtin.begin()),
                  std::make_move_iterator(missing_in_builtin.end()));
    if (both.empty()) return drifts;
    TreeFiles b_tree(builtin_tree), p_tree(public_tree);
    FileComparer comparer;
    for (const std::string* rel : both) {
        if (*rel == "ip.yml") {
            const std::string na =
                normalize_ip_yml(su::decode_utf8_replace(read_whole(builtin_tree / *rel)));
            const std::string nb =
                normalize_ip_yml(su::decode_utf8_replace(read_whole(public_tree / *rel)));
            if (na != nb) drifts.push_back({"ip-yml-content", *rel, detail::unified_diff(na, nb)});
        } else if (!comparer.equal(b_tree, p_tree, *rel)) {
            drifts.push_back({"content", *rel, "byte content differs"});
        }
    }
    return drifts;
}

namespace detail {

std::optional<std::string> read_version(const fs::path& root) {
    std::string text;
    try {
        text = su::decode_utf8_replace(read_whole(root / "ip.yml"));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return descriptor::first_version(text);
}

}  // namespace detail
}  // namespace sdk::cli::zel_sync

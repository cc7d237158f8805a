// The one walk of the gate.
#include "sdk/cli/zel_sync/walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "support/failures.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

constexpr int WALK_DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The size of the buffer that directory entries are read into, a few hundred names at a time.
constexpr size_t LISTING_PIECE = size_t{1} << 15;

// How many directories above the one it is in a walk keeps open: trees are seldom deeper, and
// each thread's walk holds at most this many more descriptors.
constexpr size_t HELD_ANCESTORS = 6;

// `dir` with the component `name` added.
void descend_into(std::string& dir, std::string_view name) {
    if (!dir.empty()) dir.push_back('/');
    dir.append(name);
}

DirId id_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

}  // namespace

bool list_directory(int fd, std::vector<Listed>& out) noexcept {
    try {
        thread_local const std::unique_ptr<char[]> buffer(new char[LISTING_PIECE]);
        while (true) {
            const ssize_t got = ::getdents64(fd, buffer.get(), LISTING_PIECE);
            if (got < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (got == 0) return true;
            for (ssize_t off = 0; off < got;) {
                const auto* e = reinterpret_cast<const dirent64*>(buffer.get() + off);
                off += e->d_reclen;
                const std::string_view name(e->d_name);
                if (name == "." || name == "..") continue;
                out.push_back({std::string(name), e->d_type, e->d_ino});
            }
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
}

WalkStart open_walk_dir(int at, const char* name) {
    WalkStart dir{Fd(::openat(at, name, WALK_DIR_FLAGS)), {}};
    if (!dir.fd.valid()) return dir;
    const std::optional<DirStatus> status = dir_status(dir.fd.get());
    if (!status) return {Fd(), {}};
    dir.status = *status;
    return dir;
}

void walk_below(const WalkStart& start, std::string dir, WalkMode mode, WalkVisitor& visitor) {
    struct Frame {
        std::vector<WalkItem> items;
        size_t next = 0;
        size_t dir_size = 0;  // the length of `dir` in the directory above this one
        DirId id;
        std::string name;
        Fd fd;  // this directory, while it is held (never for the start: the caller holds it)
    };
    const size_t start_size = dir.size();
    std::vector<Listed> listed;
    const auto items_of = [&](int fd, WalkMode item_mode) {
        listed.clear();
        if (!list_directory(fd, listed))
            support::throw_os_error(errno, "cannot list " + visitor.shown(dir));
        std::vector<WalkItem> items;
        visitor.take(fd, dir, item_mode, listed, items);
        return items;
    };
    std::vector<Frame> stack;
    stack.push_back({items_of(start.fd.get(), mode), 0, dir.size(), start.status.id, {}, {}});
    const auto fd_of = [&](const Frame& frame) {
        return &frame == &stack.front() ? start.fd.get() : frame.fd.get();
    };
    // The nearest ancestors stay open, so that going back up to them costs nothing; above them
    // the walk goes up through "..". Where descriptors run short, it lets go of all of them.
    const auto let_go_of_ancestors = [&] {
        bool any = false;
        for (size_t i = 1; i + 1 < stack.size(); ++i) {
            any = any || stack[i].fd.valid();
            stack[i].fd = Fd();
        }
        return any;
    };
    while (true) {
        Frame& top = stack.back();
        const int at = fd_of(top);
        if (top.next < top.items.size()) {
            WalkItem& item = top.items[top.next++];
            if (!item.is_dir) {
                visitor.file(dir, item);
                continue;
            }
            WalkStart child = open_walk_dir(at, item.name.c_str());
            if (!child.fd.valid() && (errno == EMFILE || errno == ENFILE) && let_go_of_ancestors())
                child = open_walk_dir(at, item.name.c_str());
            const size_t before = dir.size();
            if (!child.fd.valid()) {
                const int err = errno;
                if (visitor.pass_over(at, dir, item, err)) continue;
                descend_into(dir, item.name);
                support::throw_os_error(err, "cannot list " + visitor.shown(dir));
            }
            descend_into(dir, item.name);
            if (!visitor.entered(child.fd.get(), dir, child.status, item.mode)) {
                dir.resize(before);
                continue;
            }
            std::vector<WalkItem> items = items_of(child.fd.get(), item.mode);
            stack.push_back({std::move(items), 0, before, child.status.id, std::move(item.name),
                             std::move(child.fd)});
            if (stack.size() > HELD_ANCESTORS + 2)
                stack[stack.size() - HELD_ANCESTORS - 2].fd = Fd();
            continue;
        }
        if (stack.size() == 1) return;
        Frame& parent = stack[stack.size() - 2];
        if (&parent != &stack.front() && !parent.fd.valid()) {
            // Back up through "..", or where that may not be looked up (a directory that may be
            // read but not searched), down again from the start.
            Fd up(::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!up.valid() || id_of(up.get()) != parent.id) {
                const std::string_view parent_dir = std::string_view(dir).substr(0, top.dir_size);
                const std::string_view from_start =
                    parent_dir.size() <= start_size
                        ? std::string_view()
                        : parent_dir.substr(start_size + (start_size != 0));
                up = open_dir_below(start.fd.get(), from_start);
                if (!up.valid() || id_of(up.get()) != parent.id) {
                    throw std::system_error(
                        ESTALE, std::generic_category(),
                        "cannot walk " + visitor.shown(dir) + ": it moved meanwhile");
                }
            }
            parent.fd = std::move(up);
        }
        top.fd = Fd();
        visitor.left(fd_of(parent), top.name);
        dir.resize(top.dir_size);
        stack.pop_back();
    }
}

}  // namespace sdk::cli::zel_sync::detail

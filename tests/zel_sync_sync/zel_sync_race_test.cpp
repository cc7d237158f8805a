// sync against a tree changed while it runs: a builtin link re-pointed out of the checkout and a
// mount placed on a public directory, both after the plan and before the writes they concern.
//
// The change is made at a point the program cannot pass without the test: the first read of the
// builtin file copied first is held by a fanotify permission event (FAN_ACCESS_PERM) until the
// test has made the change. Every step after that copy in the log, including what workers copy
// ahead of their turn (at most a few dozen steps), waits for it, and the steps the change
// concerns lie further on. No sleep decides the order.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tests/zel_sync_sync/gate_trees.hpp"

namespace fs = std::filesystem;
using gate_tests::snapshot;
using gate_tests::Trees;
using testing::HasSubstr;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

namespace {

// Holds every read of one file until `change` has run once (on the first of them).
class HeldRead {
  public:
    HeldRead(const fs::path& file, std::function<void()> change) : change_(std::move(change)) {
        fd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (fd_ < 0) return;
        if (::fanotify_mark(fd_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, file.c_str()) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        listener_ = std::thread([this] { listen(); });
    }
    ~HeldRead() {
        stop_ = true;
        if (listener_.joinable()) listener_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    [[nodiscard]] bool armed() const { return fd_ >= 0; }
    [[nodiscard]] bool changed() const { return changed_; }

  private:
    void listen() {
        alignas(fanotify_event_metadata) char buf[4096];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;  // a wake-up to look at stop_, no ordering
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buf);
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (!changed_) {
                    change_();
                    changed_ = true;
                }
                if (event->fd >= 0) {
                    const fanotify_response allow{event->fd, FAN_ALLOW};
                    (void)!::write(fd_, &allow, sizeof allow);
                    ::close(event->fd);
                }
            }
        }
    }

    std::function<void()> change_;
    int fd_ = -1;
    std::thread listener_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> changed_ = false;
};

// The failure's line, after the lines that name what the run did before it.
std::string last_line(const std::string& err) {
    const size_t end = err.size() > 0 ? err.size() - 1 : 0;
    const size_t start = err.rfind('\n', end == 0 ? 0 : end - 1);
    return start == std::string::npos ? err : err.substr(start + 1);
}

class Race : public Trees {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root (fanotify permission events, mounts): the changes made "
                            "while a sync runs are unchecked";
        }
        copy_builtin_to_public();
        // The file copied first, then enough steps that no worker reaches the later ones
        // before that copy is done.
        write_file(builtin() / "a.sv", "first");
        for (int i = 0; i < 300; ++i) write_file(builtin() / ("b/f" + std::to_string(i)), "x");
    }
};

// A builtin link re-pointed at a file outside the checkout after the plan judged it is refused
// in its turn, naming it; the outside file never reaches the public tree.
TEST_F(Race, ABuiltinLinkRePointedDuringTheSyncIsRefused) {
    const fs::path secret = path() / "shadow";
    write_file(secret, "root:secret");
    write_file(builtin() / "m.sv", "module m; endmodule\n");
    const fs::path last = builtin() / "zz/last.sv";
    fs::create_directories(last.parent_path());
    fs::create_symlink("../m.sv", last);
    RunResult r;
    {
        HeldRead held(builtin() / "a.sv", [&] {
            fs::remove(last);
            fs::create_symlink(secret, last);
        });
        if (!held.armed()) GTEST_SKIP() << "no fanotify permission events here: unchecked";
        r = run("sync");
        EXPECT_TRUE(held.changed());
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Every copy before it in the log was made: a.sv, b/f*, m.sv.
    EXPECT_EQ(r.err.rfind("zel_sync: before the failure below, the sync carried out 302 actions, "
                          "which the public tree keeps:\nzel_sync:   copy a.sv\n",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(last_line(r.err),
              "zel_sync: value failure: refusing to publish " + last.string() +
                  ": it was replaced or re-pointed after the sync looked at it\n");
    for (const auto& [rel, content] : snapshot(pub())) {
        EXPECT_THAT(content, testing::Not(HasSubstr("root:secret"))) << rel;
    }
}

// A directory of another file system bind-mounted on a public directory during the sync stops
// it there, naming the mount point: the deletion below it is not made in the mounted directory.
TEST_F(Race, AMountPlacedDuringTheSyncIsNeverCrossed) {
    write_file(pub() / "d/x1.sv", "extra in public");
    const fs::path outside = path() / "outside";
    write_file(outside / "x1.sv", "not ours");
    bool mounted = false;
    RunResult r;
    {
        HeldRead held(builtin() / "a.sv", [&] {
            mounted =
                ::mount(outside.c_str(), (pub() / "d").c_str(), nullptr, MS_BIND, nullptr) == 0;
        });
        if (!held.armed()) GTEST_SKIP() << "no fanotify permission events here: unchecked";
        r = run("sync");
        EXPECT_TRUE(held.changed());
    }
    if (mounted) {
        ASSERT_EQ(::umount((pub() / "d").c_str()), 0);
    } else {
        GTEST_SKIP() << "this process may not mount: a mount during the sync is unchecked";
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("carried out 301 actions"));  // the copies, not the deletion
    EXPECT_EQ(last_line(r.err),
              "zel_sync: operating-system failure: stopping at " + (pub() / "d").string() +
                  ": a file system was mounted there during the sync, and the sync does "
                  "not write beyond a mount point: Invalid cross-device link\n");
    EXPECT_EQ(read_file(outside / "x1.sv"), "not ours");
    EXPECT_EQ(read_file(pub() / "d/x1.sv"), "extra in public");
}

}  // namespace

/*
 * Builds a real directory tree with links that stay inside a root and links that leave it, then
 * runs the openers of beneath.hpp against the descriptor of that root. The same kinds of path go
 * through open_beneath() and through the component walk it falls back to, since the two answer
 * differently for links and "..". A success is judged by inode number, a failure by its exact
 * errno.
 */
#include "support/beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace support {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// A project root "root" with a file, a directory and links in and out of it.
class Beneath : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp_.write("root/sw/m.yml", "map\n");
        tmp_.write("out/secret.yml", "secret\n");
        fs::create_directory_symlink("sw", root() / "in");
        fs::create_symlink("sw/m.yml", root() / "m.yml");
        // A relative link resolves from the directory that holds it, so "up" leads to the sibling
        // "out", outside the root.
        fs::create_directory_symlink("../out", root() / "up");
        fs::create_directory_symlink(tmp_ / "out", root() / "abs");
        fs::create_directory_symlink(root() / "sw", root() / "abs_in");
        fs::create_symlink("nowhere", root() / "dangling");
        root_fd_ = Fd(::open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(root_fd_.valid());
    }
    [[nodiscard]] fs::path root() const { return tmp_ / "root"; }

    TempDir tmp_;
    Fd root_fd_;
};

struct Case {
    std::string rel;
    int err;  // 0: opened, and it is sw/m.yml
};

// openat2 follows links that stay in the root and refuses every way out (an absolute link even
// when it leads back in); the walk without it follows no link at all.
TEST_F(Beneath, LinksInsideAreFollowedWaysOutRefused) {
    struct stat want {};
    ASSERT_EQ(::stat((root() / "sw/m.yml").c_str(), &want), 0);
    // These rows need a kernel with openat2: after a fallback to the walk, "in/m.yml" would give
    // ENOTDIR instead of opening.
    const Case kernel[] = {
        {"sw/m.yml", 0},
        {"in/m.yml", 0},
        {"m.yml", 0},
        {"sw/../sw/m.yml", 0},
        {"up/secret.yml", EXDEV},
        {"abs/secret.yml", EXDEV},
        {"abs_in/m.yml", EXDEV},
        {"../out/secret.yml", EXDEV},
        {(tmp_ / "out/secret.yml").string(), EXDEV},
        {"dangling", ENOENT},
    };
    // The errno depends on where the link stands. "in" is a middle component, opened with
    // O_DIRECTORY and O_NOFOLLOW, so the link itself is no directory: ENOTDIR. "m.yml" comes last,
    // without O_DIRECTORY: ELOOP.
    const Case walk[] = {
        {"sw/m.yml", 0},
        {"sw//./m.yml", 0},
        {"in/m.yml", ENOTDIR},
        {"m.yml", ELOOP},
        {"sw/../sw/m.yml", EXDEV},
        {"up/secret.yml", ENOTDIR},
        {"../out/secret.yml", EXDEV},
        {"dangling", ELOOP},
    };
    // Takes errno by value, before the assertions can overwrite it. A failed ASSERT leaves just
    // this lambda, so the remaining rows still run.
    const auto check = [&](const Case& c, const Fd& fd, int err) {
        SCOPED_TRACE(c.rel);
        if (c.err == 0) {
            ASSERT_TRUE(fd.valid()) << std::strerror(err);
            struct stat got {};
            ASSERT_EQ(::fstat(fd.get(), &got), 0);
            EXPECT_EQ(got.st_ino, want.st_ino);
        } else {
            EXPECT_FALSE(fd.valid());
            EXPECT_EQ(err, c.err) << std::strerror(err);
        }
    };
    for (const Case& c : kernel) {
        const Fd fd = open_beneath(root_fd_.get(), c.rel, O_RDONLY | O_NONBLOCK);
        check(c, fd, errno);
    }
    for (const Case& c : walk) {
        const Fd fd = detail::open_one_by_one(root_fd_.get(), c.rel, O_RDONLY | O_NONBLOCK, 0);
        check(c, fd, errno);
    }
}

TEST_F(Beneath, MakeDirsMakesWhatIsMissingAndNeverLeavesTheRoot) {
    struct DirCase {
        const char* rel;
        int err;
        const char* made;  // where the directory then lies, relative to the temporary directory
    };
    tmp_.write("root/file", "");
    // "in/deep/er" opens "in" as sw and makes "deep" there. "up/gen" stops at "up" with EXDEV, and
    // only ENOENT leads to a mkdirat.
    const DirCase cases[] = {
        {"sw/linux/gen", 0, "root/sw/linux/gen"},
        {"in/deep/er", 0, "root/sw/deep/er"},
        {"sw", 0, "root/sw"},
        {"up/gen", EXDEV, nullptr},
        {"abs/gen", EXDEV, nullptr},
        {"../gen", EXDEV, nullptr},
        {"file/gen", ENOTDIR, nullptr},
    };
    for (const DirCase& c : cases) {
        SCOPED_TRACE(c.rel);
        const Fd dir = make_dirs_beneath(root_fd_.get(), c.rel);
        const int err = errno;
        if (c.err != 0) {
            EXPECT_FALSE(dir.valid());
            EXPECT_EQ(err, c.err) << std::strerror(err);
            continue;
        }
        ASSERT_TRUE(dir.valid()) << std::strerror(err);
        struct stat got {
        }, want{};
        ASSERT_EQ(::fstat(dir.get(), &got), 0);
        ASSERT_EQ(::stat((tmp_ / c.made).c_str(), &want), 0);
        EXPECT_EQ(got.st_ino, want.st_ino);
    }
    // An invalid descriptor alone would not prove that nothing was made outside: "up/gen" and
    // "abs/gen" would land in out/gen, "../gen" in gen.
    EXPECT_FALSE(fs::exists(tmp_ / "out/gen"));
    EXPECT_FALSE(fs::exists(tmp_ / "gen"));
}

}  // namespace
}  // namespace support

/*
 * Exercises the bounded reader, the regular-file test, file replacement and the temporary file
 * beneath it, on real files in a fresh directory per test. Limits are probed at, just above and
 * just below a file's size, since those take different paths through the reader. Replacement is
 * judged by content, by mode and by the number of directory entries, which exposes a temporary
 * left behind.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "support/fd.hpp"
#include "support/temp_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace support {
namespace {

using testing_support::TempDir;

TEST(ReadRegularFile, ReadsTheWholeFile) {
    const TempDir dir;
    std::string big(200'000, 'x');
    // One odd byte far inside the data would reveal a piece that is shifted or out of order, which
    // a uniform string would hide.
    big[123'456] = 'y';
    EXPECT_EQ(read_regular_file(dir.write("f", big)), big);
    EXPECT_EQ(read_regular_file(dir.write("empty", "")), "");
}

// A FIFO with no writer would block an ordinary open for ever; /dev/zero never ends.
TEST(ReadRegularFile, RefusesAtOnceWhatIsNoRegularFile) {
    const TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    // The three paths cover a FIFO, an endless device and a directory. The "map " prefix has to
    // appear unchanged before the path.
    const Case cases[] = {
        {dir / "fifo", "map " + (dir / "fifo").string() + " is not a regular file"},
        {"/dev/zero", "map /dev/zero is not a regular file"},
        {dir.path(), "map " + dir.path().string() + " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            (void)read_regular_file(c.path, "map ");
            ADD_FAILURE() << "read";
        } catch (const FileNotFound&) {
            ADD_FAILURE() << "reported as missing";
        } catch (const std::system_error& e) {
            // Only the start is compared, because std::system_error appends the error's own text
            // to the message.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0U) << e.what();
        }
    }
}

TEST(ReadRegularFile, MissingIsFileNotFound) {
    const TempDir dir;
    EXPECT_THROW((void)read_regular_file(dir / "nope"), FileNotFound);
}

TEST(ReadRegularFile, RefusesAFileOverTheLimit) {
    const TempDir dir;
    const auto f = dir.write("f", std::string(101, 'a'));
    // With a limit of 101 the buffer is exactly full after the data, so the one-byte probe has to
    // find the end. With 102 there is a spare byte and an ordinary read returning 0 ends the loop.
    // The limit of 100 below is refused on the status alone.
    EXPECT_EQ(read_regular_file(f, {}, {101, "a test file"}).size(), 101U);
    EXPECT_EQ(read_regular_file(f, {}, {102, "a test file"}).size(), 101U);
    try {
        (void)read_regular_file(f, "config ", {100, "a test file"});
        ADD_FAILURE() << "read";
    } catch (const FileTooLarge& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read config " + f.string() +
                                             " (larger than 100 bytes, the most a test file "
                                             "may hold)");
    }
    // A file whose status says nothing of its size (a pseudo-file) is cut at the limit too.
    if (support::is_regular_file("/proc/self/environ")) {
        // A reported size of 0 passes the first check, so the refusal has to come from reading:
        // one byte fills the buffer to the limit, and the probe then finds a second.
        EXPECT_THROW((void)read_regular_file("/proc/self/environ", {}, {1, "x"}), FileTooLarge);
    }
}

TEST(IsRegularFile, FollowsLinksAndRefusesTheRest) {
    const TempDir dir;
    const auto f = dir.write("f", "x");
    std::filesystem::create_symlink(f, dir / "link");
    // stat follows the link to a target that does not exist and fails, which counts as not regular
    // instead of raising an error.
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    EXPECT_TRUE(support::is_regular_file(f));
    EXPECT_TRUE(support::is_regular_file(dir / "link"));
    EXPECT_FALSE(support::is_regular_file(dir / "dangling"));
    EXPECT_FALSE(support::is_regular_file(dir.path()));
    EXPECT_FALSE(support::is_regular_file("/dev/null"));
}

TEST(ReplaceFile, ReplacesWholeWithTheUmaskModeAndLeavesNoTemporary) {
    const TempDir dir;
    const auto f = dir.write("out.txt", "old content that is longer");
    // The umask belongs to the whole process, so it is fixed for a predictable mode, 0666 & ~022 =
    // 0644, and put back before any assertion can leave the test.
    const mode_t old_mask = ::umask(022);
    replace_file(f, "new");
    ::umask(old_mask);
    EXPECT_EQ(read_regular_file(f), "new");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644U);
    // A single entry means the temporary's name is gone and only out.txt remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ReplaceFile, AMissingDirectoryFailsAndWritesNothing) {
    const TempDir dir;
    // The parent "no" cannot be opened, so the failure comes before any temporary exists, and the
    // directory is not created on the way.
    EXPECT_THROW(replace_file(dir / "no" / "out.txt", "x"), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

// The writers of the kit and of the gate rely on both halves: a temporary that is given up
// leaves nothing behind, and a rename puts exactly the written bytes in place.
TEST(TempFile, IsRemovedUnlessRenamedIntoPlace) {
    const TempDir dir;
    const Fd dir_fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir_fd.valid());
    {
        std::optional<TempFile> given_up = TempFile::create(dir_fd.get(), ".t-", ".tmp", 0600);
        ASSERT_TRUE(given_up);
        // The name is the 3-character prefix, 6 generated characters and the 4-character suffix.
        EXPECT_EQ(given_up->name().size(), 3 + 6 + 4) << given_up->name();
        EXPECT_TRUE(std::filesystem::exists(dir / given_up->name()));
    }
    // Leaving the block destroyed the temporary without a rename, which must have removed its
    // file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);

    const auto f = dir.write("f", "old");
    std::optional<TempFile> temp = TempFile::create(dir_fd.get(), ".t-", ".tmp", 0600);
    ASSERT_TRUE(temp);
    ASSERT_TRUE(write_all(temp->fd(), "new bytes"));
    ASSERT_TRUE(temp->close());
    ASSERT_TRUE(temp->rename_to("f"));
    // Destroys the object after the rename, so the checks below also show that its destructor
    // leaves the renamed file alone.
    temp.reset();
    EXPECT_EQ(read_regular_file(f), "new bytes");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // Cleared first, so that EBADF afterwards can only come from this call.
    errno = 0;
    EXPECT_FALSE(TempFile::create(-1, ".t-", "", 0600));
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace support

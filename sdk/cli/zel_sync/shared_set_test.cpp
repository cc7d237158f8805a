// The compact shared set: what is added comes back as added, across chunk edges, pieces joined
// and the limits of its 32-bit entries.
#include "sdk/cli/zel_sync/shared_set.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using sdk::cli::zel_sync::detail::SharedSet;

struct File {
    std::string dir, name;
    bool link = false;
    bool operator==(const File&) const = default;
};

std::ostream& operator<<(std::ostream& out, const File& f) {
    return out << '{' << f.dir << " | " << f.name.size() << ':' << f.name << (f.link ? " link" : "")
               << '}';
}

std::vector<File> files_of(const SharedSet& set) {
    std::vector<File> out;
    std::string buf;
    for (size_t i = 0; i < set.size(); ++i) {
        const File f{std::string(set.dir(i)), std::string(set.name(i)), set.is_link(i)};
        EXPECT_EQ(set.rel(i, buf), f.dir.empty() ? f.name : f.dir + "/" + f.name);
        out.push_back(f);
    }
    return out;
}

void add_all(SharedSet& set, const std::vector<File>& files) {
    for (const File& f : files) set.add(f.dir, f.name, f.link);
}

// `n` distinct names of `length` bytes in the directory `dir`.
std::vector<File> long_names(const std::string& dir, size_t n, size_t length) {
    std::vector<File> out;
    for (size_t k = 0; k < n; ++k) {
        std::string name = std::to_string(k) + "-";
        name.resize(length, static_cast<char>('a' + k % 26));
        out.push_back({dir, name, k % 3 == 0});
    }
    return out;
}

TEST(SharedSet, KeepsOrderPathsAndLinks) {
    // Depth first as the walk adds them (a directory's files on both sides of a subdirectory),
    // then a directory met again after others, and a name that is a prefix of a directory.
    const std::vector<File> files = {
        {"", "a.sv", false},  {"a", "x.sv", true},   {"a/b", "y.sv", false}, {"a/b/c", "z", true},
        {"a", "z.sv", false}, {"ab", "w.sv", false}, {"a", "again", true},   {"", "", false},
        {"a/b", "b", false},  {"", "root.sv", true}, {"a.b/c", "d", false},
    };
    SharedSet set;
    EXPECT_TRUE(set.empty());
    add_all(set, files);
    EXPECT_EQ(files_of(set), files);
}

TEST(SharedSet, NamesAtChunkEdges) {
    // 256 names of 255 bytes and their length bytes fill a 64 KiB chunk exactly; the names
    // after it start the next one, and a name that does not fit what is left starts another.
    std::vector<File> files = long_names("d", 256, SharedSet::MAX_NAME);
    files.push_back({"d", "first of the second chunk", false});
    for (const File& f : long_names("e", 255, 254)) files.push_back(f);
    files.push_back({"e", std::string(SharedSet::MAX_NAME, 'q'), true});
    files.push_back({"e", "", true});
    SharedSet set;
    add_all(set, files);
    EXPECT_EQ(files_of(set), files);

    EXPECT_THROW(set.add("e", std::string(SharedSet::MAX_NAME + 1, 'n'), false), std::length_error);
    EXPECT_EQ(set.size(), files.size());
}

TEST(SharedSet, PiecesJoinedInOrder) {
    // As the walk assembles a tree: the root's files between the pieces walked beside them,
    // some empty, some small enough to be copied into the chunk being filled, some not, one of
    // several chunks.
    const std::vector<std::vector<File>> pieces = {
        {{"b", "x.sv", true}, {"b/c", "y.sv", false}},
        {},
        long_names("big", 300, SharedSet::MAX_NAME),  // two chunks, the last partly filled
        {{"c", "small", true}},
        long_names("half", 200, SharedSet::MAX_NAME),  // does not fit what is left
        long_names("more", 100, SharedSet::MAX_NAME),
        {},
    };
    for (const bool root_first : {true, false}) {
        SCOPED_TRACE(root_first);
        SharedSet set;
        std::vector<File> expected;
        const auto add_root = [&](const std::string& name) {
            set.add("", name, false);
            expected.push_back({"", name, false});
        };
        if (root_first) add_root("a.sv");
        for (size_t k = 0; k < pieces.size(); ++k) {
            SharedSet piece;
            add_all(piece, pieces[k]);
            set.append(std::move(piece));
            EXPECT_TRUE(piece.empty());  // NOLINT(bugprone-use-after-move): append empties it
            expected.insert(expected.end(), pieces[k].begin(), pieces[k].end());
            add_root("r" + std::to_string(k));
        }
        // What is added afterwards lands beside, never over, the names taken in.
        for (const File& f : long_names("tail", 300, 200)) {
            set.add(f.dir, f.name, f.link);
            expected.push_back(f);
        }
        EXPECT_EQ(files_of(set), expected);
    }
}

TEST(SharedSet, LimitsRefusedNotWrapped) {
    const auto limited = [](SharedSet::Limits limits, const std::vector<File>& files) {
        SharedSet set(limits);
        add_all(set, files);
        return set;
    };
    const std::vector<File> two = {{"a", "1", false}, {"b", "2", true}};
    {
        SharedSet set = limited({.files = 2}, two);
        EXPECT_THROW(set.add("a", "3", false), std::length_error);
        EXPECT_EQ(files_of(set), two);
    }
    {
        SharedSet set = limited({.dirs = 2}, two);
        set.add("b", "3", false);  // a directory held already
        EXPECT_THROW(set.add("c", "4", false), std::length_error);
        EXPECT_EQ(set.size(), 3u);
    }
    {
        const std::vector<File> chunk = long_names("d", 256, SharedSet::MAX_NAME);
        SharedSet set = limited({.chunks = 1}, chunk);
        EXPECT_THROW(set.add("d", "x", false), std::length_error);
        EXPECT_EQ(files_of(set), chunk);
    }
    // Joining refuses beyond the limits and leaves both sets as they were.
    {
        SharedSet set = limited({.files = 3}, two);
        SharedSet piece = limited({}, two);
        EXPECT_THROW(set.append(std::move(piece)), std::length_error);
        EXPECT_EQ(files_of(set), two);
        EXPECT_EQ(files_of(piece), two);  // NOLINT(bugprone-use-after-move): refused, kept
    }
    {
        const std::vector<File> chunk = long_names("d", 200, SharedSet::MAX_NAME);
        SharedSet set = limited({.chunks = 1}, chunk);
        SharedSet piece = limited({}, long_names("e", 100, SharedSet::MAX_NAME));
        EXPECT_THROW(set.append(std::move(piece)), std::length_error);
        EXPECT_EQ(files_of(set), chunk);
        EXPECT_EQ(piece.size(), 100u);  // NOLINT(bugprone-use-after-move): refused, kept
    }
}

}  // namespace

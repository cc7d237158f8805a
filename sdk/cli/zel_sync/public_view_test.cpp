// What the plan's view of the public tree answers, before any step and after the steps recorded
// so far.
#include "sdk/cli/zel_sync/public_view.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace zs = sdk::cli::zel_sync::detail;
using testing_support::TempDir;
using testing_support::write_file;
using Way = zs::PublicView::Way;
using Target = zs::PublicView::Target;
using DirState = zs::PublicView::DirState;

namespace {

class PublicViewTest : public testing::Test {
  protected:
    TempDir tmp;
    fs::path pub = tmp / "pub";

    void SetUp() override {
        write_file(pub / "a", "a");    // a file where a directory is needed
        write_file(pub / "d/x", "x");  // a directory where a file is needed
        write_file(pub / "e/x", "x");  // a directory that stays
        write_file(pub / "t", "t");    // a link's target
        fs::create_directories(pub / "sub");
        fs::create_symlink("d", pub / "l");  // a link on the way
        fs::create_symlink("x", pub / "e/y");
        fs::create_symlink("t", pub / "l1");
        fs::create_symlink("l1", pub / "chain");
        fs::create_symlink("sub/../t", pub / "up");
        fs::create_symlink((fs::canonical(pub) / "t").string(), pub / "abs");
        fs::create_symlink("/etc/hostname", pub / "out");
        fs::create_symlink("loop", pub / "loop");
        fs::create_symlink("new/f", pub / "later");
        fs::create_symlink("ip.yml", pub / "desc");
    }

    static void expect_way(zs::PublicView& view, const std::string& rel, Way::Kind kind,
                           const std::string& at = {}, bool link = false) {
        SCOPED_TRACE(rel);
        const Way way = view.way_for(rel);
        EXPECT_EQ(way.kind, kind);
        EXPECT_EQ(way.at, at);
        EXPECT_EQ(way.link, link);
    }
    static void expect_target(zs::PublicView& view, const std::string& rel, Target::Kind kind,
                              const std::string& target) {
        SCOPED_TRACE(rel);
        const Target got = view.resolve(rel);
        EXPECT_EQ(got.kind, kind);
        EXPECT_EQ(got.rel, target);
    }
};

TEST_F(PublicViewTest, WhatStandsWhereACopyGoesFollowsTheStepsSoFar) {
    const zs::Root root = zs::open_root(pub);
    zs::PublicView view(root);
    expect_way(view, "a/b", Way::Kind::non_directory, "a");
    expect_way(view, "l/x", Way::Kind::link, "l");
    expect_way(view, "d", Way::Kind::directory, "d");
    expect_way(view, "n/m/x", Way::Kind::missing);
    expect_way(view, "e/x", Way::Kind::clear);
    expect_way(view, "e/y", Way::Kind::clear, "", true);
    expect_way(view, "e/new", Way::Kind::clear);
    EXPECT_EQ(view.dir_state("e"), DirState::existing);
    EXPECT_EQ(view.dir_state("a"), DirState::none);

    // The file in the way goes, and a copy below it makes the directory in its place.
    view.removed("a");
    view.copied("a/b");
    expect_way(view, "a/c", Way::Kind::missing);
    EXPECT_EQ(view.dir_state("a"), DirState::made);
    EXPECT_TRUE(view.touched("a"));
    // The directory in the way is emptied and removed, then a file takes its name.
    view.removed("d/x");
    view.removed("d");
    EXPECT_TRUE(view.touched("d/x"));
    expect_way(view, "d/q", Way::Kind::missing);
    view.copied("d");
    expect_way(view, "d/q", Way::Kind::non_directory, "d");
    EXPECT_EQ(view.dir_state("d"), DirState::none);
    // New directories, every level of them.
    view.copied("n/m/x");
    EXPECT_EQ(view.dir_state("n"), DirState::made);
    EXPECT_EQ(view.dir_state("n/m"), DirState::made);
    expect_way(view, "n/m/y", Way::Kind::missing);
    expect_way(view, "n/m", Way::Kind::directory, "n/m");
    // What no step touched is as it stands.
    view.copied("e/new");
    EXPECT_EQ(view.dir_state("e"), DirState::existing);
    EXPECT_FALSE(view.touched("e/x"));
    EXPECT_TRUE(view.touched("e/new"));
    expect_way(view, "e/x", Way::Kind::clear);
    EXPECT_EQ(view.dir_state("zz"), DirState::none);
}

TEST_F(PublicViewTest, ALinkLeadsToWhatTheStepsBeforeItLeave) {
    const zs::Root root = zs::open_root(pub);
    zs::PublicView view(root);
    for (const char* rel : {"l1", "chain", "up", "abs"})
        expect_target(view, rel, Target::Kind::public_, "t");
    expect_target(view, "out", Target::Kind::outside, "out");
    expect_target(view, "loop", Target::Kind::none, "");
    expect_target(view, "later", Target::Kind::none, "");
    expect_target(view, "desc", Target::Kind::none, "");
    expect_target(view, "l/x", Target::Kind::public_, "d/x");  // a link on the way, followed

    view.copied("t");
    view.copied("new/f");
    view.spliced("ip.yml");
    for (const char* rel : {"l1", "chain", "up", "abs"})
        expect_target(view, rel, Target::Kind::builtin, "t");
    expect_target(view, "later", Target::Kind::builtin, "new/f");
    expect_target(view, "desc", Target::Kind::spliced, "ip.yml");

    view.removed("t");
    view.removed("new");
    view.removed("d");
    expect_target(view, "l/x", Target::Kind::none, "");
    for (const char* rel : {"l1", "chain", "up", "abs", "later"})
        expect_target(view, rel, Target::Kind::none, "");
}

TEST_F(PublicViewTest, ARefusalNamesWhyAndADirectoryThatIsNotThereIsOne) {
    const zs::Root root = zs::open_root(pub);
    zs::PublicView view(root);
    EXPECT_FALSE(view.refusal("e", W_OK | X_OK));
    const zs::PublicView::Refusal missing = view.refusal("zz", X_OK);
    EXPECT_EQ(missing.err, ENOENT);
    EXPECT_EQ(missing.which_is(), "");
    EXPECT_EQ(view.refusal("l", X_OK).err, ELOOP);  // a link is no directory of the tree
    EXPECT_EQ(view.fixed_attribute("e/x"), nullptr);
}

}  // namespace

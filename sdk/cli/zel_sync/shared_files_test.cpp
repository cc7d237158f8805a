// The walk on several threads, and what a walk refuses beyond the listing rules.
#include "sdk/cli/zel_sync/shared_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace zs = sdk::cli::zel_sync::detail;
using testing_support::TempDir;

namespace {

// The directories at the root are walked as items of their own; put back together, each set
// is the walk of one thread, files at the root between directories included.
// The three rules, in order, on paths alone: an ignored name anywhere, an excluded entry at the
// top, an ignored suffix on the file name; exact text, case counting.
TEST(SharedSetRules, IsIgnoredIsAPureFunctionOfThePath) {
    const std::pair<const char*, bool> cases[] = {
        {"hdl/top.sv", false},
        {"sim/tb.vhd", true},       // excluded at the top, with its subtree
        {"hdl/sim/tb.vhd", false},  // ... but only there
        {"LICENSE", true},          // an excluded entry that is a file
        {"docs/LICENSE", false},
        {".gitignore", true},
        {"hdl/.gitignore", false},
        {"work", true},         // an ignored name as the file name
        {"a/work/b.sv", true},  // ... and as a directory at any depth
        {"a/.git/config", true},
        {"x/__pycache__/m.pyc", true},
        {"build/core.o", true},  // an ignored suffix
        {"waves.fst", true},
        {"lib/x.pyc", true},
        {".o", true},       // a name that is just the suffix
        {"core.O", false},  // case counts
        {"libcore.so", false},
        {"work-obj93.cf", true},
        {"workshop/a.sv", false},  // a name that merely starts like one
        {"", false},               // the root itself
    };
    for (const auto& [rel, ignored] : cases) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(zs::is_ignored(rel), ignored);
    }
}

TEST(SharedSets, OnSeveralThreadsTheWalkOfOneAndItsFirstFailure) {
    const TempDir t;
    const fs::path b = t.path() / "b", p = t.path() / "p";
    for (const char* rel : {"a.sv", "b/x.sv", "b/c/y.sv", "b/c/d/z.sv", "ba.sv", "c/w.sv",
                            "c/c/c.sv", "e/f/g/h.sv", "z.sv", "b.sv/q.sv"}) {
        testing_support::write_file(b / rel, rel);
        testing_support::write_file(p / "sub" / rel, rel);
    }
    fs::create_directories(b / "empty");
    const auto rels = [](const zs::SharedSet& files) {
        std::vector<std::string> out;
        std::string buf;
        for (size_t i = 0; i < files.size(); ++i) out.push_back(files.rel(i, buf));
        return out;
    };
    for (const size_t threads : {size_t{1}, size_t{2}, size_t{4}}) {
        const zs::SharedSets sets = zs::shared_sets(zs::open_trees(b, p), threads);
        EXPECT_EQ(rels(sets.builtin), zs::shared_rel_paths(b));
        EXPECT_EQ(rels(sets.public_), zs::shared_rel_paths(p));
        EXPECT_EQ(sets.builtin.size(), 10u);
    }
    // A root that cannot be opened fails the run; the builtin tree's failure comes first.
    const fs::path long_b = t.path() / std::string(300, 'b'),
                   long_p = t.path() / std::string(300, 'p');
    for (const auto& [builtin, public_, named] :
         {std::tuple{b, long_p, long_p}, {long_b, b, long_b}, {long_b, long_p, long_b}}) {
        try {
            (void)zs::open_trees(builtin, public_);
            ADD_FAILURE() << "no failure";
        } catch (const std::system_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("cannot open " + named.string(), 0), 0u)
                << e.what();
        }
    }
}

}  // namespace

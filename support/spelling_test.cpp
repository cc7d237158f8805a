#include "support/spelling.hpp"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(NearMiss, SuggestsTheClosestKnownWordWithinAFewEdits) {
    const std::vector<std::string_view> keys = {"memory_map", "target_config", "hooks"};
    struct Case {
        std::string_view word;
        std::optional<std::string> suggestion;
    };
    const Case cases[] = {
        {"memroy_map", "memory_map"},                // two neighbours swapped: one edit
        {"memory_mp", "memory_map"},                 // one removed
        {"memory__map", "memory_map"},               // one added
        {"Memory-Map", "memory_map"},                // case and '-' do not count
        {"memry_mp", "memory_map"},                  // two edits in a long word
        {"mem_map", std::nullopt},                   // three
        {"m\xC3\xA9m\xC3\xB6ry_map", "memory_map"},  // two characters, four bytes
        {"h\xC3\xB6oks", "hooks"},                   // one character in a short word
        {"\xFFooks", "hooks"},                       // a byte that is no UTF-8 is one character
        {"hoks", "hooks"},                           // one edit in a short word
        {"hks", std::nullopt},                       // two
        {"memory_map", std::nullopt},                // known itself
        {"linux", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(near_miss(c.word, keys), c.suggestion);
    }
    EXPECT_EQ(near_miss("pre_bild", {"post_build", "pre_build"}), "pre_build");
}

// The band of the distance is only as wide as the edits that count: words of any length are
// judged right, edits at either end and swaps included, and a word too long to be a typo of a
// key gets no hint at all.
TEST(NearMiss, LongWordsAreJudgedWithinTheBandAndTheLongestGetNoHint) {
    const std::string known(MAX_HINT_LENGTH - 2, 'k');
    std::string swapped = known;
    swapped.replace(0, 2, "jl");  // two changed at the start
    const std::string tail_swap = known.substr(0, known.size() - 2) + "lk";
    const std::vector<std::string_view> keys = {known};
    EXPECT_EQ(near_miss(known + "xy", keys), known);                    // two added at the end
    EXPECT_EQ(near_miss(swapped, keys), known);                         // two changed at the start
    EXPECT_EQ(near_miss(tail_swap, keys), known);                       // one changed at the end
    EXPECT_EQ(near_miss("xyz" + known.substr(3), keys), std::nullopt);  // three changed
    EXPECT_EQ(near_miss("ab" + known.substr(2) + "c", keys), std::nullopt);  // two and one added
    // Longer than MAX_HINT_LENGTH: no hint, even one edit away from a known word.
    const std::string longest(MAX_HINT_LENGTH, 'k');
    EXPECT_EQ(near_miss(longest + "k", {longest}), std::nullopt);
    EXPECT_EQ(near_miss(longest, {longest + "k"}), longest + "k");
    EXPECT_EQ(near_miss(std::string(1 << 20, 'p'), {"pre_build"}), std::nullopt);
}

}  // namespace
}  // namespace support

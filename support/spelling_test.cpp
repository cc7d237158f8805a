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
        {"memroy_map", "memory_map"},   // two neighbours swapped: one edit
        {"memory_mp", "memory_map"},    // one removed
        {"memory__map", "memory_map"},  // one added
        {"Memory-Map", "memory_map"},   // case and '-' do not count
        {"memry_mp", "memory_map"},     // two edits in a long word
        {"mem_map", std::nullopt},      // three
        {"hoks", "hooks"},              // one edit in a short word
        {"hks", std::nullopt},          // two
        {"memory_map", std::nullopt},   // known itself
        {"linux", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(near_miss(c.word, keys), c.suggestion);
    }
    EXPECT_EQ(near_miss("pre_bild", {"post_build", "pre_build"}), "pre_build");
}

}  // namespace
}  // namespace support

/*
 * Compares addresses to show that the deprecated name and the kit's name are one function, not a
 * forwarding copy, and pins the list of public names.
 */
#include "sdk/engine/bitstream_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace old = ::sdk::engine::bitstream_paths;

TEST(BitstreamPaths, ReexportsTheStageLocationsFunctionItself) {
    EXPECT_EQ(&old::bitstream_scan_roots, &::kit::stage_locations::bitstream_scan_roots);
    EXPECT_EQ(old::bitstream_scan_roots("/p", "quartus"),
              std::vector<std::filesystem::path>{"/p/build/quartus/output_files"});
}

TEST(BitstreamPaths, PublicNamesAreExactlyTheOne) {
    EXPECT_THAT(old::detail::all, ::testing::ElementsAre("bitstream_scan_roots"));
}

}  // namespace

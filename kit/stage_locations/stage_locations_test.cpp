/*
 * Checks the scan roots against literal paths: the vendor filter, the table order without one, and
 * the exact text of the failure. A change to the table or to the message has to be made here too.
 */
#include "kit/stage_locations/stage_locations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/failures.hpp"

namespace kit::stage_locations {
namespace {

using ::testing::ElementsAre;
using Paths = std::vector<std::filesystem::path>;

TEST(BitstreamScanRoots, ListsTheVendorsDirectoriesBelowTheProject) {
    struct Case {
        const char* name;
        std::filesystem::path root;
        std::optional<std::string_view> vendor;
        Paths expected;
    };
    const Case cases[] = {
        {"vivado", "/p", "vivado", {"/p/build/vivado/runs/impl_1", "/p/build/vivado/bitstreams"}},
        {"quartus", "/p", "quartus", {"/p/build/quartus/output_files"}},
        {"every vendor in table order",
         "/p",
         std::nullopt,
         {"/p/build/vivado/runs/impl_1", "/p/build/vivado/bitstreams",
          "/p/build/quartus/output_files"}},
        {"relative root stays relative", "proj", "quartus", {"proj/build/quartus/output_files"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bitstream_scan_roots(c.root, c.vendor), c.expected);
    }
}

TEST(BitstreamScanRoots, RefusesUnknownVendorsNamingTheKnownOnes) {
    // The capital V matters: vendor names are compared byte for byte, so 'Vivado' does not match
    // 'vivado'.
    try {
        (void)bitstream_scan_roots("/p", "Vivado");
        // Reached only when nothing was thrown; without this line the test would then pass.
        ADD_FAILURE() << "no failure";
    } catch (const support::ValueError& e) {
        EXPECT_STREQ(e.what(), "unknown vendor 'Vivado' (known: vivado, quartus)");
    }
}

}  // namespace
}  // namespace kit::stage_locations

/*
 * Checks at run time what users of the register table rely on: lookup by exact name, constants
 * that agree with their rows, and iteration from the lowest to the highest address. Expected
 * offsets are written out as literals because the constants and the table expand from one list, so
 * comparing them with each other would not notice a wrong offset.
 */
#include "sdk/cli/zel/registers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace sdk::cli::zel::registers;

TEST(Registers, LookupByBareNameOnly) {
    struct Case {
        std::string_view key;
        std::optional<std::string_view> access;
    };
    // An offset is not a key, whether written "4" or "0x04", and neither case nor a trailing space
    // is forgiven.
    const Case cases[] = {
        {"CTRL", "WO"},
        {"VERSION", "RO"},
        {"SEQ_BASE", "RW"},
        {"DATA_BASE", "RO"},
        {"SELFTEST_SEED", "RW"},
        {"CAPTURE_EPOCH", "RO"},
        {"ADDR_CTRL", std::nullopt},
        {"ctrl", std::nullopt},
        {"Ctrl", std::nullopt},
        {"4", std::nullopt},
        {"0x04", std::nullopt},
        {"", std::nullopt},
        {"CTRL ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(REGISTER_ACCESS.find(c.key), c.access);
        EXPECT_EQ(REGISTER_ACCESS.contains(c.key), c.access.has_value());
    }
}

TEST(Registers, ConstantsMatchTheirRows) {
    struct Case {
        std::string_view key;
        std::uint32_t constant;
        std::uint32_t address;
    };
    // Apart from the first two, these rows border the unnamed address ranges: SEQ_BASE at 0x40 and
    // CHAN_SEL at 0xA0 enclose 0x44 to 0x9C.
    const Case cases[] = {
        {"VERSION", ADDR_VERSION, 0x00},         {"CTRL", ADDR_CTRL, 0x04},
        {"SEQ_BASE", ADDR_SEQ_BASE, 0x40},       {"CHAN_SEL", ADDR_CHAN_SEL, 0xA0},
        {"NUM_CHAN", ADDR_NUM_CHAN, 0xA4},       {"DECIM", ADDR_DECIM, 0xB0},
        {"TIMESTAMP_W", ADDR_TIMESTAMP_W, 0xC4}, {"CAPTURE_EPOCH", ADDR_CAPTURE_EPOCH, 0xEC},
        {"DATA_BASE", ADDR_DATA_BASE, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        EXPECT_EQ(c.constant, c.address);
        // Without this flag a key absent from the table would pass, since the loop would compare
        // nothing.
        bool found = false;
        for (const Register& r : REGISTER_ACCESS) {
            if (r.name == c.key) {
                EXPECT_EQ(r.address, c.address);
                found = true;
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST(Registers, IteratesInAddressOrderWithNothingInTheGaps) {
    EXPECT_EQ(REGISTER_ACCESS.begin()->name, "VERSION");
    EXPECT_EQ((REGISTER_ACCESS.end() - 1)->name, "DATA_BASE");
    std::set<std::uint32_t> used;
    for (const Register& r : REGISTER_ACCESS) used.insert(r.address);
    // A set drops duplicates, so 32 entries mean that no two registers share an address.
    EXPECT_EQ(used.size(), 32u);
    // These are the first and last word of each of the four gaps.
    for (const std::uint32_t gap_address :
         {0x44u, 0x9Cu, 0xA8u, 0xACu, 0xB4u, 0xC0u, 0xF0u, 0xFCu}) {
        SCOPED_TRACE(gap_address);
        EXPECT_FALSE(used.contains(gap_address));
    }
}

}  // namespace

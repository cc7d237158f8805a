// Code written against the old location gets the core module's very own entities.
#include "sdk/generators/regbank/image_hex.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace core = ::corvane_core::generators::regbank::image_hex;
namespace old = ::sdk::generators::regbank::image_hex;

namespace {

// Compares addresses rather than results: a forwarding wrapper would behave the same and still
// fail here.
TEST(ImageHexShim, FunctionsAreTheCoreModulesOwn) {
    EXPECT_EQ(&old::to_readmemh, &core::to_readmemh);
    EXPECT_EQ(&old::to_intel_hex, &core::to_intel_hex);
    EXPECT_EQ(&old::read_image, &core::read_image);
}

TEST(ImageHexShim, ConstantsAndTypesAreTheCoreModulesOwn) {
    EXPECT_EQ(&old::MAX_WORD_BYTES, &core::MAX_WORD_BYTES);
    EXPECT_EQ(&old::MAX_RECORD_BYTES, &core::MAX_RECORD_BYTES);
    // The extra parentheses keep the macro from splitting its argument at the template's comma.
    EXPECT_TRUE((std::is_same_v<old::ReadmemhOptions, core::ReadmemhOptions>));
    EXPECT_TRUE((std::is_same_v<old::IntelHexOptions, core::IntelHexOptions>));
}

// A lookup qualified with old:: follows using-directives but does not search enclosing namespaces,
// so the core module itself has to bring ByteOrder in.
TEST(ImageHexShim, NamesTheCoreModuleTookFromElsewhereComeAlong) {
    EXPECT_TRUE((std::is_same_v<old::ByteOrder, ::corvane_core::ByteOrder>));
}

// The old namespace declares its own `detail`, which hides the core's, so these names need the
// separate using-directive inside it.
TEST(ImageHexShim, SingleUnderscoreNamesAndTheModuleItselfAreReachable) {
    EXPECT_EQ(&old::detail::record_checksum, &core::detail::record_checksum);
    EXPECT_EQ(&old::detail::mod::to_readmemh, &core::to_readmemh);
    EXPECT_EQ(&old::detail::mod::detail::record_checksum, &core::detail::record_checksum);
}

TEST(ImageHexShim, OldCallersKeepWorking) {
    // In little order the first byte is the lowest, giving the word 00000001; big order would give
    // 01000000.
    const std::vector<std::uint8_t> image = {0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(old::to_readmemh(image, {.word_bytes = 4, .byte_order = old::ByteOrder::little}),
              "00000001\n");
}

}  // namespace

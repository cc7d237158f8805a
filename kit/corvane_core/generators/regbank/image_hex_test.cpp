/*
 * Holds the hex renderers to complete expected texts, checksum digits included, spelled out as
 * literals rather than computed with the code under test. Refusals are checked by their full
 * message, which also shows which check fired. Reading is tried on a real temporary file and on a
 * missing one.
 */
#include "kit/corvane_core/generators/regbank/image_hex.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/failures.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown.hpp"

namespace corvane_core::generators::regbank::image_hex {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ImageHexReadmemh, RendersWordsInTheGivenWidthAndOrder) {
    struct Case {
        const char* name;
        Bytes image;
        ReadmemhOptions options;
        std::string expected;
    };
    // Read as 32-bit little-endian words these bytes spell 12345678 and deadbeef, so a wrong order
    // shows at a glance. As one 64-bit word the last byte of the image comes first.
    const Bytes four = {0x78, 0x56, 0x34, 0x12, 0xef, 0xbe, 0xad, 0xde};
    const Case cases[] = {
        {"default is 32-bit little endian", four, {}, "12345678\ndeadbeef\n"},
        {"big endian", four, {.byte_order = ByteOrder::big}, "78563412\nefbeadde\n"},
        {"bytes", {0x0a, 0xff}, {.word_bytes = 1}, "0a\nff\n"},
        {"16-bit little", four, {.word_bytes = 2}, "5678\n1234\nbeef\ndead\n"},
        {"one 64-bit word", four, {.word_bytes = 8}, "deadbeef12345678\n"},
        {"empty image", {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_readmemh(c.image, c.options), c.expected);
    }
}

TEST(ImageHexReadmemh, RefusesBadWidthsAndTruncatedImages) {
    struct Case {
        Bytes image;
        std::size_t width;
        std::string message;
    };
    // Three bytes are no whole number of 65-byte words either, so the second row also proves that
    // the width is checked before the size.
    const Case cases[] = {
        {{1, 2, 3}, 0, "word width must be 1 to 64 bytes, not 0"},
        {{1, 2, 3}, 65, "word width must be 1 to 64 bytes, not 65"},
        {{1, 2, 3}, 2, "image of 3 bytes is not a whole number of 2-byte words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            (void)to_readmemh(c.image, {.word_bytes = c.width});
            // Without this the test would pass when nothing is thrown.
            ADD_FAILURE() << "no failure";
        } catch (const support::ValueError& e) {
            EXPECT_STREQ(e.what(), c.message.c_str());
        }
    }
}

TEST(ImageHexIntelHex, RendersDataRecordsWithChecksums) {
    const Bytes data = {0x21, 0x46, 0x01, 0x36, 0x01, 0x21, 0x47, 0x01,
                        0x36, 0x00, 0x7e, 0xfe, 0x09, 0xd2, 0x19, 0x01};
    EXPECT_EQ(to_intel_hex(data, {.base_address = 0x0100}),
              ":10010000214601360121470136007EFE09D2190140\n:00000001FF\n");
    EXPECT_EQ(to_intel_hex({}), ":00000001FF\n");
    // Three bytes at two per record leave a short last record with length 1 and address 2. The
    // first checksum covers 02, 00, 00, 00, 01 and 02: the sum is 5, hence FB.
    EXPECT_EQ(to_intel_hex(Bytes{1, 2, 3}, {.record_bytes = 2}),
              ":020000000102FB\n:0100020003FA\n:00000001FF\n");
}

TEST(ImageHexIntelHex, SplitsAtSixtyFourKibAndAnnouncesUpperAddress) {
    // Two bytes straddling 0x1FFFF/0x20000, starting above the first 64 KiB.
    EXPECT_EQ(to_intel_hex(Bytes{0xaa, 0xbb}, {.base_address = 0x1ffff}),
              ":020000040001F9\n:01FFFF00AA57\n:020000040002F8\n:01000000BB44\n:00000001FF\n");
}

TEST(ImageHexIntelHex, RefusesBadRecordLengthsAndAddressOverflow) {
    using testing_support::what_of;
    EXPECT_EQ(
        what_of<support::ValueError>([] { (void)to_intel_hex(Bytes{1}, {.record_bytes = 0}); }),
        "record length must be 1 to 255 bytes, not 0");
    EXPECT_EQ(
        what_of<support::ValueError>([] { (void)to_intel_hex(Bytes{1}, {.record_bytes = 256}); }),
        "record length must be 1 to 255 bytes, not 256");
    // The byte at the last address ends exactly at 2^32 and is accepted; a second one crosses the
    // limit.
    EXPECT_NO_THROW((void)to_intel_hex(Bytes{1}, {.base_address = 0xffffffff}));
    EXPECT_EQ(what_of<support::ValueError>([] {
                  (void)to_intel_hex(Bytes{1, 2}, {.base_address = 0xffffffff});
              }),
              "image of 2 bytes at 4294967295 runs past the 32-bit address space");
}

TEST(ImageHexDetail, RecordChecksumIsTwosComplementOfTheSum) {
    // The sums are 1, 0 and 0x100; the last has a zero low byte, so its complement must be 0x00
    // and not overflow to 0x100.
    EXPECT_EQ(detail::record_checksum(Bytes{0x00, 0x00, 0x00, 0x01}), 0xff);
    EXPECT_EQ(detail::record_checksum(Bytes{}), 0x00);
    EXPECT_EQ(detail::record_checksum(Bytes{0x80, 0x80}), 0x00);
}

TEST(ImageHexReadImage, ReadsBytesAndReportsMissingFiles) {
    testing_support::TempDir dir;
    // The explicit length keeps the leading zero byte, at which a plain C string would end.
    const std::string raw("\x00\x01\xff\n", 4);
    const auto file = dir.write("bank.bin", raw);
    EXPECT_EQ(read_image(file), (Bytes{0x00, 0x01, 0xff, 0x0a}));
    try {
        (void)read_image(dir / "absent.bin");
        ADD_FAILURE() << "no failure";
    } catch (const std::system_error& e) {
        // The exception type alone covers many system failures; this tells a missing file from the
        // rest.
        EXPECT_TRUE(support::is_file_not_found(e));
    }
}

}  // namespace
}  // namespace corvane_core::generators::regbank::image_hex

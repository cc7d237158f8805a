/*
 * Renders a byte image as hexadecimal text in two formats. Both renderers check their options and
 * the image size first and throw before producing any text, then walk the image by offset and
 * append to one string through a shared digit writer. One prints bare words with the most
 * significant byte first; the other builds addressed records, each closed by a checksum. They keep
 * no state between calls, and reading the image from disk is a separate step.
 */
#include "kit/corvane_core/generators/regbank/image_hex.hpp"

#include <algorithm>
#include <string_view>

#include "support/files.hpp"

namespace corvane_core::generators::regbank::image_hex {
namespace {

// High half first, so 0x0a gives "0a"; the digit table picks the letter case.
void append_hex(std::string& out, std::uint8_t byte, std::string_view digits) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0f]);
}

constexpr std::string_view LOWER = "0123456789abcdef";
constexpr std::string_view UPPER = "0123456789ABCDEF";

// One record ":LLAAAATT<data>CC" with its checksum.
void append_record(std::string& out, std::uint16_t address, std::uint8_t type,
                   std::span<const std::uint8_t> data) {
    // Assembled as bytes first, because the checksum covers length, address and type as well as
    // the data. The length is narrowed to one byte, so callers must pass at most 255 data bytes.
    std::vector<std::uint8_t> record;
    record.reserve(data.size() + 4);
    record.push_back(static_cast<std::uint8_t>(data.size()));
    record.push_back(static_cast<std::uint8_t>(address >> 8));
    record.push_back(static_cast<std::uint8_t>(address & 0xff));
    record.push_back(type);
    record.insert(record.end(), data.begin(), data.end());
    out.push_back(':');
    for (const std::uint8_t b : record) append_hex(out, b, UPPER);
    append_hex(out, detail::record_checksum(record), UPPER);
    out.push_back('\n');
}

void append_extended_linear_address(std::string& out, std::uint32_t upper) {
    // Bits 16 to 31 of the address, high byte first: for 0x20000 upper is 2 and the data is 00 02.
    const std::uint8_t data[] = {static_cast<std::uint8_t>(upper >> 8),
                                 static_cast<std::uint8_t>(upper & 0xff)};
    append_record(out, 0, 0x04, data);
}

}  // namespace

std::string to_readmemh(std::span<const std::uint8_t> image, const ReadmemhOptions& options) {
    const std::size_t width = options.word_bytes;
    // Zero must be refused here, before the remainder and the division below.
    if (width == 0 || width > MAX_WORD_BYTES) {
        throw support::ValueError("word width must be 1 to " + std::to_string(MAX_WORD_BYTES) +
                                  " bytes, not " + std::to_string(width));
    }
    if (image.size() % width != 0) {
        throw support::ValueError("image of " + std::to_string(image.size()) +
                                  " bytes is not a whole number of " + std::to_string(width) +
                                  "-byte words");
    }
    std::string out;
    out.reserve(image.size() / width * (2 * width + 1));
    for (std::size_t word = 0; word < image.size(); word += width) {
        // The line shows the most significant byte first, whichever order the image keeps.
        for (std::size_t i = 0; i < width; ++i) {
            // With width 4 and word 4, little endian reads bytes 7, 6, 5, 4 and big endian 4, 5,
            // 6, 7.
            const std::size_t at =
                options.byte_order == ByteOrder::little ? word + width - 1 - i : word + i;
            append_hex(out, image[at], LOWER);
        }
        out.push_back('\n');
    }
    return out;
}

std::string to_intel_hex(std::span<const std::uint8_t> image, const IntelHexOptions& options) {
    const std::size_t per_record = options.record_bytes;
    if (per_record == 0 || per_record > MAX_RECORD_BYTES) {
        throw support::ValueError("record length must be 1 to " + std::to_string(MAX_RECORD_BYTES) +
                                  " bytes, not " + std::to_string(per_record));
    }
    constexpr std::uint64_t address_space = std::uint64_t{1} << 32;
    // Summed in 64 bits so that it cannot wrap at 32. An end of exactly 2^32 is allowed: one byte
    // at 0xffffffff fits.
    if (options.base_address + std::uint64_t{image.size()} > address_space) {
        throw support::ValueError("image of " + std::to_string(image.size()) + " bytes at " +
                                  std::to_string(options.base_address) +
                                  " runs past the 32-bit address space");
    }
    std::string out;
    std::uint64_t address = options.base_address;
    // Starts at 0, the upper half a reader assumes until told otherwise, so an image below 64 KiB
    // gets no type 04 record.
    std::uint32_t upper = 0;
    std::size_t offset = 0;
    while (offset < image.size()) {
        const auto this_upper = static_cast<std::uint32_t>(address >> 16);
        if (this_upper != upper) {
            append_extended_linear_address(out, this_upper);
            upper = this_upper;
        }
        // From 1 to 0x10000, never 0: address 0x1ffff gives 1 and 0x20000 gives 0x10000. So n is
        // at least 1 and the loop always advances.
        const std::uint64_t to_boundary = 0x10000 - (address & 0xffff);
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({per_record, to_boundary, image.size() - offset}));
        append_record(out, static_cast<std::uint16_t>(address & 0xffff), 0x00,
                      image.subspan(offset, n));
        offset += n;
        address += n;
    }
    // Written for an empty image too, which then consists of this record alone.
    append_record(out, 0, 0x01, {});
    return out;
}

std::vector<std::uint8_t> read_image(const std::filesystem::path& file) {
    const std::string bytes = support::read_regular_file(file);
    // Each char converts modulo 256, so byte 0xff stays 0xff even where char is signed.
    return {bytes.begin(), bytes.end()};
}

namespace detail {

std::uint8_t record_checksum(std::span<const std::uint8_t> record) {
    unsigned sum = 0;
    for (const std::uint8_t b : record) sum += b;
    // Negating an unsigned value wraps, and the mask keeps the low byte: a sum of 1 gives 0xff, a
    // sum of 0x100 gives 0.
    return static_cast<std::uint8_t>(-sum & 0xffu);
}

}  // namespace detail

}  // namespace corvane_core::generators::regbank::image_hex

#pragma once
// The register-bank binary-to-hex generator of the core package.
//
// A register-bank image is the raw bytes of a bank's reset values, lowest address first. HDL
// memory initialisation wants them as text: `$readmemh` files (one hexadecimal word per line,
// of a chosen width and byte order) or Intel HEX records. Both renderings are pure functions
// of the image; read_image() is the one that touches the file system.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kit/corvane_core/byte_order.hpp"

namespace corvane_core::generators::regbank::image_hex {

using corvane_core::ByteOrder;

// The widest word a `$readmemh` line may hold, in bytes (a 512-bit memory).
inline constexpr std::size_t MAX_WORD_BYTES = 64;
// The most data bytes one Intel HEX record can carry (its length field is one byte).
inline constexpr std::size_t MAX_RECORD_BYTES = 255;

struct ReadmemhOptions {
    std::size_t word_bytes = 4;
    ByteOrder byte_order = ByteOrder::little;
};

struct IntelHexOptions {
    std::uint32_t base_address = 0;
    std::size_t record_bytes = 16;
};

// The image as `$readmemh` text: one word of 2 * word_bytes lower-case hexadecimal digits per
// line, each line ending in "\n"; the empty image gives "". The bytes of each word are taken
// in `byte_order` from the image. Throws support::ValueError when word_bytes is 0 or above
// MAX_WORD_BYTES, or when the image size is not a whole number of words (a truncated image or
// a wrong width: padding it would hide either).
[[nodiscard]] std::string to_readmemh(std::span<const std::uint8_t> image,
                                      const ReadmemhOptions& options = {});

// The image as Intel HEX text, starting at base_address: data records of at most record_bytes
// bytes that never cross a 64 KiB boundary, an extended linear address record (type 04)
// wherever the upper 16 address bits change (and before the first record when they are not
// zero), and the end-of-file record. Upper-case digits, "\n" after every record. Throws
// support::ValueError when record_bytes is 0 or above MAX_RECORD_BYTES, or when the image
// runs past the 32-bit address space.
[[nodiscard]] std::string to_intel_hex(std::span<const std::uint8_t> image,
                                       const IntelHexOptions& options = {});

// The whole content of `file` as bytes. Throws the operating-system failure (FileNotFound for
// a missing file) when it cannot be read.
[[nodiscard]] std::vector<std::uint8_t> read_image(const std::filesystem::path& file);

namespace detail {

// The Intel HEX checksum of a record's bytes (length, address, type and data): the two's
// complement of their sum, modulo 256.
[[nodiscard]] std::uint8_t record_checksum(std::span<const std::uint8_t> record);

}  // namespace detail

}  // namespace corvane_core::generators::regbank::image_hex

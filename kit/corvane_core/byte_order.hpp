#pragma once
// Byte order of multi-byte words, shared by the core package's generators.

namespace corvane_core {

enum class ByteOrder {
    little,  // least significant byte at the lowest address
    big,     // most significant byte at the lowest address
};

}  // namespace corvane_core

// Decoding always yields valid UTF-8, leaves valid input alone and is idempotent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string out = support::decode_utf8_replace(in);
    if (!support::is_valid_utf8(out)) std::abort();
    if (support::is_valid_utf8(in) && out != in) std::abort();
    if (support::decode_utf8_replace(out) != out) std::abort();
    if (out.size() > 3 * size) std::abort();
    return 0;
}

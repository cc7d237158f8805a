// The normalized descriptor holds no line boundary but "\n" and always ends with one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/cli/zel_sync.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text =
        support::decode_utf8_replace({reinterpret_cast<const char*>(data), size});
    const std::string out = sdk::cli::zel_sync::normalize_ip_yml(text);
    // Holds for empty input too: the normalizer must still give at least a newline.
    if (out.empty() || out.back() != '\n') std::abort();
    const std::string_view view(out);
    for (size_t i = 0; i < view.size(); ++i) {
        const size_t len = support::line_boundary_length(view.substr(i));
        // Tests each byte offset. A "\n" gives length 1 and passes; "\r\n" is one boundary of
        // length 2 starting at "\r" and aborts, as does a lone "\r".
        if (len != 0 && !(len == 1 && view[i] == '\n')) std::abort();
    }
    return 0;
}

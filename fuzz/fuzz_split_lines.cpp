// The lines and the single boundaries between them make up the whole text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = support::split_lines(text);
    size_t pos = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const auto line = lines[k];
        if (line.data() != text.data() + pos) std::abort();
        for (size_t i = 0; i < line.size(); ++i) {
            if (support::line_boundary_length(line.substr(i)) != 0) std::abort();
        }
        pos += line.size();
        const size_t boundary = support::line_boundary_length(text.substr(pos));
        if (boundary == 0 && pos != text.size()) std::abort();
        if (boundary == 0 && k + 1 != lines.size()) std::abort();
        // "\r" followed by "\n" is one boundary, never a boundary and an empty line.
        if (boundary == 1 && text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') {
            std::abort();
        }
        pos += boundary;
    }
    if (pos != text.size()) std::abort();
    return 0;
}

// Any bytes as the content of a QSF: the reader either gives a lookup of valid UTF-8 texts
// under its documented keys, or refuses the file with a syntax error naming a line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/qsf/qsf_parser.hpp"
#include "support/failures.hpp"
#include "support/utf8.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& [key, value] : kit::qsf::parse_qsf_text(content)) {
            const std::string_view k = key;
            check(k.starts_with("global:") || k.starts_with("section:") ||
                  k.starts_with("entity:") || k.starts_with("family:") ||
                  k.starts_with("disabled:") || k.starts_with("source:"));
            check(support::is_valid_utf8(key) && support::is_valid_utf8(value));
        }
    } catch (const support::ValueError& e) {
        check(std::string_view(e.what()).starts_with("line "));
    }
    return 0;
}

#include "sdk/engine/soc_probe.hpp"

namespace sdk::engine::soc_probe {
namespace {

// Why lower-casing ASCII letters alone is exact: every prefix of the table is made of the ASCII
// characters "xczu7vmepfsad5". Under the full Unicode lower-case mapping, the only non-ASCII
// characters whose lower case holds an ASCII character are U+0130 (to "i" + U+0307) and U+212A
// KELVIN SIGN (to "k"); neither "i" nor "k" appears in a prefix, and every other non-ASCII
// character lower-cases to non-ASCII text. So a part number whose fully lower-cased form begins
// with a prefix has four ASCII characters in front, and those lower-case the same either way.
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ignoring_case(std::string_view part, std::string_view lower_prefix) {
    if (part.size() < lower_prefix.size()) return false;
    for (size_t i = 0; i < lower_prefix.size(); ++i) {
        if (ascii_lower(part[i]) != lower_prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> infer_soc_family(std::string_view part) {
    for (const detail::PrefixFamily& entry : detail::PART_PREFIX_TO_SOC) {
        if (starts_with_ignoring_case(part, entry.prefix)) return std::string(entry.family);
    }
    return std::nullopt;
}

}  // namespace sdk::engine::soc_probe

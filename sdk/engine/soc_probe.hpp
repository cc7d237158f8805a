#pragma once
// SoC-family detection from an FPGA part number, by its first four characters.
//
//     infer_soc_family("xczu7ev-ffvc1156-2-i");   // "zynqmp"
//     infer_soc_family("A5ED065BB32AE4SR0");      // "agilex5-hps" (case does not matter)
//     infer_soc_family("xc7a35tcpg236-1");        // std::nullopt: an Artix-7 is no SoC
//
// The part number is lower-cased and nothing else: no trimming, no removal of separators.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sdk::engine::soc_probe {

namespace detail {

struct PrefixFamily {
    std::string_view prefix;
    std::string_view family;
};

// Several prefixes share a family, so this is an ordered list of pairs, not a map.
inline constexpr std::array<PrefixFamily, 8> PART_PREFIX_TO_SOC{{
    {"xczu", "zynqmp"},
    {"xc7z", "zynq-7000"},
    {"xcvm", "versal"},
    {"xcve", "versal"},
    {"xcvp", "versal"},
    {"mpfs", "polarfire-soc"},
    {"a5ed", "agilex5-hps"},
    {"a5es", "agilex5-hps"},
}};

}  // namespace detail

// The family of the first prefix that `part` begins with (ignoring letter case), or nothing.
[[nodiscard]] std::optional<std::string> infer_soc_family(std::string_view part);

}  // namespace sdk::engine::soc_probe

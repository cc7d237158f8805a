#pragma once
// Where the kit's builds put their artefacts, per vendor tool.
//
// A project builds each vendor flow below its own `build/<tool>` directory; the bitstreams of
// a flow land in the directories listed here. Tools that look for a build's bitstreams (the
// programmer, the release packager) scan these, in this order.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kit::stage_locations {

struct BitstreamDirs {
    std::string_view vendor;               // the vendor tool: "vivado", "quartus"
    std::array<std::string_view, 2> dirs;  // project-relative; an empty entry is unused
};

inline constexpr std::array<BitstreamDirs, 2> BITSTREAM_DIRS = {{
    // Vivado writes the bitstream into its implementation run; the kit's export step copies
    // the release bitstream (.bit, .bin) beside the project.
    {"vivado", {"build/vivado/runs/impl_1", "build/vivado/bitstreams"}},
    // Quartus writes .sof and converted .rbf/.jic files into output_files.
    {"quartus", {"build/quartus/output_files", ""}},
}};

// The directories below `project_root` where the bitstreams of `vendor` land, or of every
// vendor in table order when `vendor` is none. Pure: nothing is checked on disk (a directory
// that a build has not made yet is still where its bitstreams will be). Throws
// support::ValueError for a vendor the table does not know.
[[nodiscard]] std::vector<std::filesystem::path> bitstream_scan_roots(
    const std::filesystem::path& project_root,
    std::optional<std::string_view> vendor = std::nullopt);

}  // namespace kit::stage_locations

/*
 * Turns the vendor table into paths below a project, in table order, without touching the disk. A
 * vendor that matches no row ends in an exception that lists the known names.
 */
#include "kit/stage_locations/stage_locations.hpp"

#include <string>

#include "support/failures.hpp"

namespace kit::stage_locations {

std::vector<std::filesystem::path> bitstream_scan_roots(const std::filesystem::path& project_root,
                                                        std::optional<std::string_view> vendor) {
    std::vector<std::filesystem::path> roots;
    bool known = false;
    for (const BitstreamDirs& entry : BITSTREAM_DIRS) {
        if (vendor && *vendor != entry.vendor) continue;
        known = true;
        for (const std::string_view dir : entry.dirs) {
            if (!dir.empty()) roots.push_back(project_root / dir);
        }
    }
    // The table has rows, so `known` stays false only when a vendor was given; that is why *vendor
    // can be read below.
    if (!known) {
        std::string names;
        for (const BitstreamDirs& entry : BITSTREAM_DIRS) {
            names += (names.empty() ? "" : ", ") + std::string(entry.vendor);
        }
        throw support::ValueError("unknown vendor '" + std::string(*vendor) + "' (known: " + names +
                                  ")");
    }
    return roots;
}

}  // namespace kit::stage_locations

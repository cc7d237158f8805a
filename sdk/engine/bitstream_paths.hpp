#pragma once
// Deprecated: the old way to reach bitstream_scan_roots.
//
// The per-vendor knowledge of build stages and their artefacts lives in the kit's
// stage-locations component now. Outside callers of the earlier name keep working through
// this header, which re-exports that component's function as the same entity. New code
// includes kit/stage_locations/stage_locations.hpp directly. No logic may be added here.

#include <array>
#include <string_view>

#include "kit/stage_locations/stage_locations.hpp"

namespace sdk::engine::bitstream_paths {

using ::kit::stage_locations::bitstream_scan_roots;

namespace detail {

// The public names of this module.
inline constexpr std::array<std::string_view, 1> all = {"bitstream_scan_roots"};

}  // namespace detail

}  // namespace sdk::engine::bitstream_paths

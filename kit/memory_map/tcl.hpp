#pragma once
// The Vivado address-map script of a memory map.
//
// The script is meant to be sourced in Vivado with the project and its block design open. For
// every segment of the map it looks up the master's address space and the slave segment; a
// segment not yet assigned in that space is assigned with
//     assign_bd_address -offset O -range R -target_address_space [get_bd_addr_spaces M] SEG -force
// (the form Vivado itself writes since 2019.2), and an assigned one (its master segment
// <space>/SEG_<last part of the cell>_<segment>, Segment::master_segment()) gets its offset and
// range set when they differ. Each action is reported with puts. An address space or slave segment
// that the open design lacks, or a command that Vivado refuses, is reported and counted; the script
// ends with an error when any was, after applying everything else. It refuses to run without an
// open block design, or in another design than the map names.
//
// The parser has refused a map that the block design cannot hold as it is written (a slave
// segment mapped twice under one master, segments that overlap there, two slave segments under
// one master segment name), so every run of the script leaves each segment where the one
// before it put it.

#include <string>

#include "kit/memory_map/parser.hpp"

namespace kit::memory_map {

// The script text for `map`.
[[nodiscard]] std::string render_tcl(const MemoryMapParser& map);

// Writes render_tcl(map) to `out_path` (creating its directory; the old file is replaced in one
// rename, never left half-written) and returns `out_path`. Operating-system failures propagate.
std::string generate_tcl(const MemoryMapParser& map, const std::string& out_path);

}  // namespace kit::memory_map

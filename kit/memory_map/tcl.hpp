#pragma once
// The Vivado address-map script of a memory map.
//
// The script is meant to be sourced in Vivado with the project and its block design open. For
// every segment of the map it looks up the master's address space and the slave segment; a
// segment not yet assigned in that space is assigned with
//     assign_bd_address -offset O -range R -target_address_space [get_bd_addr_spaces M] SEG -force
// (the form Vivado itself writes since 2019.2), and an assigned one (its master segment
// <space>/SEG_<cell>_<segment>, as Vivado names it) gets its offset and range set when they
// differ. Each action is reported with puts. An address space or slave segment that the open
// design lacks, or a command that Vivado refuses, is reported and counted; the script ends with
// an error when any was, after applying everything else. It refuses to run without an open
// block design, or in another design than the map names.
//
// The map's address spaces that name one master are one address space in the block design,
// holding one master segment per slave segment, named SEG_<last part of the cell>_<segment>.
// A map that asks such a space to hold a slave segment twice, two segments that overlap, or
// two slave segments under one master-segment name (left/gpio and right/gpio) is refused: the
// script would move one segment onto the other, and back again on every run.

#include <string>
#include <vector>

#include "kit/memory_map/parser.hpp"

namespace kit::memory_map {

// What the block design cannot hold as `map` has it, in file order, each a message that names
// the file and the places of both segments ("<file>:<line>: peripheral 'b': ... (peripheral
// 'a' in 'apu', <file>:<line>)", the line of each peripheral's entry). A segment is reported
// at most once for an overlap (with one earlier segment that it overlaps) and once for a
// master-segment name that an earlier one has; a slave segment mapped twice only as that.
// Empty for a map that fits.
[[nodiscard]] std::vector<std::string> master_conflicts(const MemoryMapParser& map);

// The script text for `map`. A map with master_conflicts() is a MapError with the first.
[[nodiscard]] std::string render_tcl(const MemoryMapParser& map);

// Writes render_tcl(map) to `out_path` (creating its directory; the old file is replaced in one
// rename, never left half-written) and returns `out_path`. Operating-system failures propagate;
// a map that render_tcl() refuses writes nothing.
std::string generate_tcl(const MemoryMapParser& map, const std::string& out_path);

}  // namespace kit::memory_map

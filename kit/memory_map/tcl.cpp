#include "kit/memory_map/tcl.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>

#include "kit/memory_map/tcl_word.hpp"
#include "kit/yaml/shown.hpp"
#include "support/files.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"

namespace kit::memory_map {
namespace {

// Vivado writes 8 hex digits below 4 GiB and 12 above.
std::string vivado_hex(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, v >> 32 ? "0x%012llX" : "0x%08llX",
                  static_cast<unsigned long long>(v));
    return buf;
}

std::string leaf(const std::string& bd_path) { return bd_path.substr(bd_path.rfind('/') + 1); }

// The master segment that Vivado makes for `s` in its master's address space.
std::string master_segment(const Segment& s) { return "SEG_" + leaf(s.cell) + "_" + s.segment; }

std::string last_byte(const Segment& s) { return vivado_hex(s.base + (s.range - 1)); }

// What one master address space holds so far, each by the segment that took it first.
struct MasterSpace {
    std::map<std::string, size_t, std::less<>> slaves;
    std::map<std::string, size_t, std::less<>> names;  // of the master segments
    std::map<std::uint64_t, size_t> by_base;           // of segments that overlap none
};

// The places in the map's messages: the line of the peripheral's entry.
class Places {
  public:
    explicit Places(const MemoryMapParser& map) : map_(map), file_(yaml::shown_file(map.path())) {}

    // "<file>:<line>: peripheral 'b': " for segment `i`.
    [[nodiscard]] std::string about(size_t i) const {
        const Segment& s = map_.segments()[i];
        return place(s) + ": peripheral " + yaml::shown_text(s.peripheral) + ": ";
    }
    // "peripheral 'a' in 'apu', <file>:<line>", the segment that another is in conflict with.
    [[nodiscard]] std::string other(size_t j) const {
        const Segment& s = map_.segments()[j];
        return "peripheral " + yaml::shown_text(s.peripheral) + " in " +
               yaml::shown_text(s.address_space) + ", " + place(s);
    }

  private:
    [[nodiscard]] std::string place(const Segment& s) const {
        return file_ + ":" + std::to_string(s.line);
    }
    const MemoryMapParser& map_;
    std::string file_;
};

// Why two segments of different address spaces of the map meet: the spaces share a master.
std::string one_master(const Segment& s, const Segment& first) {
    if (first.address_space == s.address_space) return "";
    return ", and both address spaces name the master " + support::quote_path(s.master) +
           ", one address space in the block design";
}

}  // namespace

std::vector<std::string> master_conflicts(const MemoryMapParser& map) {
    const std::vector<Segment>& segs = map.segments();
    const Places places(map);
    std::map<std::string, MasterSpace, std::less<>> masters;
    std::vector<std::string> found;
    for (size_t i = 0; i < segs.size(); ++i) {
        const Segment& s = segs[i];
        MasterSpace& held = masters[s.master];
        const std::string slave = support::quote_path(s.slave());
        const std::string in_space = " in address space " + yaml::shown_text(s.address_space);
        if (const auto [it, added] = held.slaves.try_emplace(s.slave(), i); !added) {
            const size_t j = it->second;
            found.push_back(places.about(i) + slave + in_space + " is already mapped (" +
                            places.other(j) + ")" + one_master(s, segs[j]) +
                            ": it holds one segment per slave, and every run of the script "
                            "would move it from one place to the other");
            continue;
        }
        // The segments kept in by_base never overlap, so only the one that starts last at or
        // before this segment's end can overlap it.
        const std::uint64_t last = s.base + (s.range - 1);
        bool overlaps = false;
        if (auto next = held.by_base.upper_bound(last); next != held.by_base.begin()) {
            const size_t j = std::prev(next)->second;
            const Segment& first = segs[j];
            if (first.base + (first.range - 1) >= s.base) {
                overlaps = true;
                found.push_back(places.about(i) + vivado_hex(s.base) + "-" + last_byte(s) +
                                in_space + " overlaps " + vivado_hex(first.base) + "-" +
                                last_byte(first) + " (" + places.other(j) + ")" +
                                one_master(s, first));
            }
        }
        if (!overlaps) held.by_base.emplace(s.base, i);
        const std::string name = master_segment(s);
        if (const auto [it, added] = held.names.try_emplace(name, i); !added) {
            const size_t j = it->second;
            found.push_back(places.about(i) + slave + in_space + " would get the master segment " +
                            support::quote_path(name) + " of " +
                            support::quote_path(segs[j].slave()) + " (" + places.other(j) + ")" +
                            one_master(s, segs[j]) +
                            ": Vivado names it after the last part of the cell and the segment, "
                            "so the script would move one onto the other (rename a cell)");
        }
    }
    return found;
}

namespace {

constexpr const char* PROLOGUE = R"TCL(
namespace eval ::cvr_address_map {
    variable changed 0
    variable unchanged 0
    variable problems 0
}
set ::cvr_address_map::changed 0
set ::cvr_address_map::unchanged 0
set ::cvr_address_map::problems 0

# Vivado shows ranges as 4K, 64K, 1M, 2G or as plain numbers; offsets as 0x hex.
proc ::cvr_address_map::bytes {value} {
    if {[regexp {^([0-9]+)([KkMGT])$} $value -> n unit]} {
        return [expr {$n << [dict get {K 10 k 10 M 20 G 30 T 40} $unit]}]
    }
    return [expr {$value + 0}]
}

proc ::cvr_address_map::problem {text} {
    variable problems
    puts "address map: $text"
    incr problems
}

proc ::cvr_address_map::apply {space slave master_seg offset range} {
    variable changed
    variable unchanged
    set sp [get_bd_addr_spaces -quiet $space]
    if {[llength $sp] == 0} {
        problem "MISSING address space $space (wanted for $slave)"
        return
    }
    set seg [get_bd_addr_segs -quiet $slave]
    if {[llength $seg] == 0} {
        problem "MISSING segment $slave (wanted in $space at $offset)"
        return
    }
    set assigned [get_bd_addr_segs -quiet $space/$master_seg]
    if {[llength $assigned] == 0} {
        if {[catch {assign_bd_address -offset $offset -range $range -target_address_space $sp $seg -force} why]} {
            problem "FAILED to assign $slave in $space: $why"
            return
        }
        puts "address map: assigned $slave in $space: offset $offset range $range"
        incr changed
        return
    }
    set old_offset [get_property OFFSET $assigned]
    set old_range [get_property RANGE $assigned]
    if {[bytes $old_offset] == $offset && [bytes $old_range] == $range} {
        puts "address map: unchanged $slave in $space: offset $offset range $range"
        incr unchanged
        return
    }
    if {[catch {set_property -dict [list OFFSET $offset RANGE $range] $assigned} why]} {
        problem "FAILED to move $slave in $space: $why"
        return
    }
    puts "address map: moved $slave in $space: offset $old_offset -> $offset, range $old_range -> $range"
    incr changed
}
)TCL";

constexpr const char* EPILOGUE = R"TCL(
puts "address map: $::cvr_address_map::changed changed, $::cvr_address_map::unchanged unchanged, $::cvr_address_map::problems problem(s)"
if {$::cvr_address_map::problems > 0} {
    error "address map: $::cvr_address_map::problems segment(s) could not be set; see the messages above"
}
)TCL";

// The guard that the open block design is the one the map describes.
std::string design_check(const std::string& design) {
    return "set ::cvr_address_map::wanted " + tcl_word(design) +
           "\n"
           "if {$::cvr_address_map::design ne $::cvr_address_map::wanted} {\n"
           "    error \"address map: the open block design is $::cvr_address_map::design, the "
           "memory map describes $::cvr_address_map::wanted\"\n"
           "}\n";
}

}  // namespace

std::string render_tcl(const MemoryMapParser& map) {
    if (const std::vector<std::string> conflicts = master_conflicts(map); !conflicts.empty())
        throw MapError(conflicts.front());
    std::string t;
    t += "# Address map of the block design, generated from " +
         tcl_word(support::path_text(map.path())) + ".\n";
    t +=
        "# Edit the YAML memory map and regenerate with `cvr linux mmap`; do not edit this file.\n";
    t +=
        "# Source it in Vivado with the project and its block design open, then save the design.\n";
    t += PROLOGUE;
    t += "\nset ::cvr_address_map::design [current_bd_design -quiet]\n";
    t += "if {$::cvr_address_map::design eq \"\"} {\n"
         "    error \"address map: no block design is open; open it, then source this script "
         "again\"\n"
         "}\n";
    if (map.design()) t += design_check(*map.design());
    t += "\n";
    for (const Segment& s : map.segments()) {
        t += "# " + tcl_word(s.peripheral) + "\n";
        t += "::cvr_address_map::apply " + tcl_word(s.master) + " " + tcl_word(s.slave()) + " " +
             tcl_word(master_segment(s)) + " " + vivado_hex(s.base) + " " + vivado_hex(s.range) +
             "\n";
    }
    t += EPILOGUE;
    return t;
}

std::string generate_tcl(const MemoryMapParser& map, const std::string& out_path) {
    const std::string text = render_tcl(map);
    const std::filesystem::path out(out_path);
    std::filesystem::create_directories(out.has_parent_path() ? out.parent_path()
                                                              : std::filesystem::path("."));
    support::replace_file(out, text);
    return out_path;
}

}  // namespace kit::memory_map

#pragma once
// The system memory map of an embedded-Linux design, read from YAML.
//
//   design: kr260_system              # optional: the block design this map belongs to
//   address_spaces:                   # the address spaces of the processor masters
//     - name: apu                     # how peripherals refer to it
//       master: zynq_ultra_ps_e_0/Data   # <master cell>/<address space> in the block design
//       address_bits: 40              # optional, 1..64, default 32
//   peripherals:
//     - name: leds                    # optional, defaults to the cell
//       cell: axi_gpio_0              # block-design cell (hierarchical: hier_0/axi_gpio_0)
//       interface: S_AXI              # its slave interface
//       segment: Reg                  # optional, default Reg (a BRAM controller has Mem0)
//       base: 0xA0000000              # decimal, 0x hex, or with a K/M/G/T suffix (x 1024^n)
//       range: 64K                    # a power of two; base must be a multiple of it
//       address_spaces: [apu]         # optional, default: every address space
//
// The file is a kit YAML file (kit/yaml/document.hpp): malformed YAML, a key given twice at any
// depth, a second document and the like are a yaml::ParseError "<file>:<line>:<column>: ...".
// The problems of the content are one MapError (a value failure) that holds every problem one
// reading finds (up to support::MAX_DIAGNOSTICS shown), each a diagnostic at its line and column
// that names the entry and the field: a missing or unknown field (with the field it most likely
// misspells), a value of the wrong form, a name of an address space that none has (with the one
// it most likely misspells), a range that is not a power of two, a base
// that is not aligned to its range, a segment that does not fit in its address space, a name of
// an address space or a peripheral used twice (naming the line of the first). Address spaces
// that name one master are one address space of the block design: under one master, a slave
// segment mapped twice, two segments that overlap, or two slave segments that would get one
// master segment name (Segment::master_segment(): cells left/gpio and right/gpio) are refused,
// naming the other segment's line, and its address space when that differs; each would make
// every run of the generated script move a segment from one place to the other. An empty file (or
// one of comments only) is an empty mapping, and so lacks its address spaces. A missing file is
// support::FileNotFound; an unreadable one, or one that is no regular file (a FIFO, a device, a
// directory), another operating-system failure.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/diagnostic.hpp"
#include "support/failures.hpp"

namespace kit::yaml {
struct Node;
struct Mark;
}  // namespace kit::yaml

namespace kit::memory_map {
namespace detail {
class Fields;
struct Placement;
struct Problems;
}  // namespace detail

// Every problem of the content that one reading finds (support/diagnostic.hpp), or one message.
class MapError : public support::ValueError, public support::Diagnosed {
  public:
    explicit MapError(const std::string& what) : support::ValueError(what), Diagnosed({}) {}
    // `dropped`: the problems found past those kept.
    explicit MapError(std::vector<support::Diagnostic> found, std::size_t dropped = 0)
        : support::ValueError(support::render_all(found, false, dropped)),
          Diagnosed(std::move(found), dropped) {}
};

struct AddressSpace {
    std::string name;
    std::string master;  // "<cell>/<space>"
    int address_bits = 32;
    int line = 0;

    bool operator==(const AddressSpace&) const = default;
};

// One peripheral segment as one master sees it.
struct Segment {
    std::string peripheral;
    std::string cell;
    std::string interface;
    std::string segment;
    std::uint64_t base = 0;
    std::uint64_t range = 0;
    std::string address_space;  // AddressSpace::name
    std::string master;         // AddressSpace::master
    int line = 0;

    // "<cell>/<interface>/<segment>", the slave segment in the block design.
    [[nodiscard]] std::string slave() const { return cell + "/" + interface + "/" + segment; }
    // "SEG_<last part of the cell>_<segment>", the master segment that Vivado makes for it in
    // its master's address space: the name the script looks it up by, and the one that no two
    // slave segments under one master may share.
    [[nodiscard]] std::string master_segment() const {
        return "SEG_" + cell.substr(cell.rfind('/') + 1) + "_" + segment;
    }
    bool operator==(const Segment&) const = default;
};

class MemoryMapParser {
  public:
    // Reads and checks the memory map at `yml_path`.
    explicit MemoryMapParser(const std::string& yml_path);

    // Checks `text` as if it were the content of `file_name` (for messages).
    [[nodiscard]] static MemoryMapParser from_text(const std::string& text,
                                                   const std::string& file_name);

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const std::optional<std::string>& design() const { return design_; }
    [[nodiscard]] const std::vector<AddressSpace>& address_spaces() const { return spaces_; }
    // In file order: peripheral by peripheral, each in the order of its address spaces.
    [[nodiscard]] const std::vector<Segment>& segments() const { return segments_; }

  private:
    MemoryMapParser() = default;
    void parse(const std::string& text);
    // The parts of the file, in the order parse() reads them.
    void read_address_spaces(const detail::Fields& top, detail::Placement& placed);
    void read_address_space(const detail::Fields& top, const yaml::Node& node, size_t i,
                            std::map<std::string, int, std::less<>>& seen);
    void read_peripherals(const detail::Fields& top, detail::Placement& placed);
    void read_peripheral(const detail::Fields& top, const yaml::Node& node, size_t i,
                         detail::Placement& placed);
    static void check_name(const detail::Fields& entry, const std::string& name,
                           detail::Placement& placed);
    void place(const detail::Fields& entry, const Segment& seg,
               const std::vector<std::pair<std::string, yaml::Mark>>& targets,
               detail::Placement& placed);

    std::string path_;
    std::optional<std::string> design_;
    std::vector<AddressSpace> spaces_;
    std::vector<Segment> segments_;
};

// The value of a number text as the memory map writes it ("4096", "0x1000", "4K"); none for
// anything else (signs, spaces, overflow).
[[nodiscard]] std::optional<std::uint64_t> parse_size(const std::string& text);

}  // namespace kit::memory_map

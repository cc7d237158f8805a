#include "kit/memory_map/parser.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "kit/memory_map/fields.hpp"
#include "kit/yaml/document.hpp"
#include "kit/yaml/shown.hpp"
#include "support/quote.hpp"
#include "support/spelling.hpp"

namespace kit::memory_map {
namespace detail {

// What is placed so far: address spaces by name, and per master the segments it holds, so that
// each new segment is checked in log n. Address spaces of the map that name one master are one
// address space of the block design, so what they hold is kept together.
struct Named {
    int line = 0;
    bool given = false;  // written as `name:`, not taken from the cell
};

// What one master holds, each by its index in segments_.
struct MasterSpace {
    std::map<std::uint64_t, size_t> by_base;
    std::map<std::string, size_t, std::less<>> slaves;
    std::map<std::string, size_t, std::less<>> master_segments;
};

struct Placement {
    bool spaces_read = false;                           // the list of address spaces could be read
    std::set<std::string, std::less<>> unreadable;      // names of address spaces given up on
    std::map<std::string, Named, std::less<>> names;    // of the peripherals
    std::map<std::string, size_t, std::less<>> spaces;  // name -> index in spaces_
    std::map<std::string, MasterSpace, std::less<>> masters;
};

}  // namespace detail

namespace {

using detail::Fields;
using detail::mark_of;

std::string hex(std::uint64_t v) {
    char buf[24];
    // A 64-bit value has at most 16 hex digits, so the buffer suffices and the error code can be
    // ignored. to_chars writes no terminator, hence the string built from both ends.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
    (void)ec;
    return "0x" + std::string(buf, end);
}

bool is_identifier(std::string_view s) {
    // The empty test must come before s[0] is read. The casts are needed because isalpha and
    // isalnum are undefined for a negative char, which a non-ASCII byte can be.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// "a/b/c": identifiers joined by single slashes, at least `min_parts` of them.
bool is_bd_path(std::string_view s, size_t min_parts) {
    size_t parts = 0;
    size_t i = 0;
    while (true) {
        // The min turns npos into the end of the text, so the last part is cut like the others. An
        // empty part fails as an identifier, which refuses "", "/a", "a//b" and "a/": in the last,
        // i becomes 2, the size, where substr still gives an empty view.
        const size_t j = std::min(s.find('/', i), s.size());
        if (!is_identifier(s.substr(i, j - i))) return false;
        ++parts;
        if (j == s.size()) break;
        i = j + 1;
    }
    return parts >= min_parts;
}

std::string read_map_file(const std::string& path) {
    try {
        // Only the missing file gets a message of its own; other failures of the read pass through
        // unchanged.
        return yaml::read_file(path, "memory map ");
    } catch (const support::FileNotFound&) {
        throw support::FileNotFound("memory map not found: " + yaml::shown_file(path));
    }
}

// The label of peripheral `i`: it names the peripheral as soon as its name or cell can be read.
std::string peripheral_label(const yaml::Node& node, size_t i) {
    std::string label = "peripherals[" + std::to_string(i) + "]";
    if (!node.is_mapping()) return label;
    const yaml::Node::Entry* named = node.find("name");
    // The cell stands in when the name is absent or no scalar. A name that is an empty scalar does
    // not fall back: the label then stays the bare index.
    if (!named || !named->value->is_scalar()) named = node.find("cell");
    if (named && named->value->is_scalar() && !named->value->text.empty())
        label += " (" + support::quote_path(named->value->text) + ")";
    return label;
}

// Whether [base, base + range) lies in an address space of `bits` bits. A range is at most the
// whole space, so the end cannot overflow for bits < 64.
bool fits(std::uint64_t base, std::uint64_t range, int bits) {
    // The range must not be 0 here, or range - 1 would wrap. Comparing with the room left above
    // base avoids base + range, which is 2^64 and wraps to 0 for a segment that ends exactly at
    // the top.
    if (bits == 64) return range - 1 <= UINT64_MAX - base;
    // The first test keeps the subtraction in the second from wrapping. With 32 bits, base
    // 0x100000000 and range 0x1000, the highest base allowed is 0xfffff000, so the segment does
    // not fit.
    return range <= (std::uint64_t{1} << bits) && base <= (std::uint64_t{1} << bits) - range;
}

// Why a segment of `space` meets `other` of another address space of the map: both spaces
// name one master, one address space in the block design.
std::string one_master(const AddressSpace& space, const Segment& other) {
    if (other.address_space == space.name) return "";
    return "; " + yaml::shown_text(other.address_space) + " and " + yaml::shown_text(space.name) +
           " name the same master " + support::quote_path(space.master) +
           ", one address space in the block design";
}

}  // namespace

std::optional<std::uint64_t> parse_size(const std::string& text) {
    std::string_view s = text;
    unsigned shift = 0;
    if (!s.empty()) {
        // The suffix comes off before the base is chosen, so it also works after hex: "0x10K" is
        // 16 << 10 = 16384. None of the suffix letters is a hex digit, so the two cannot be
        // confused.
        switch (s.back()) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
                shift = 20;
                break;
            case 'G':
                shift = 30;
                break;
            case 'T':
                shift = 40;
                break;
            default:
                break;
        }
        if (shift) s.remove_suffix(1);
    }
    int base = 10;
    // A bare "0x" is too short to count as hex; it is read as decimal, stops at the x and is
    // refused below.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // from_chars stops quietly at the first character it cannot use, so the end must be compared
    // too: "12abc" would otherwise count as 12. It takes no sign or leading space for an unsigned
    // value.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    // Checked before shifting, since the shift would drop high bits silently. For T the limit is
    // 2^24 - 1, so "16777216T", which is 2^64, is refused.
    if (shift && v > (UINT64_MAX >> shift)) return std::nullopt;
    return v << shift;
}

MemoryMapParser::MemoryMapParser(const std::string& yml_path) : path_(yml_path) {
    parse(read_map_file(yml_path));
}

MemoryMapParser MemoryMapParser::from_text(const std::string& text, const std::string& file_name) {
    MemoryMapParser p;
    // The path must be set before parse(), which hands it to the YAML reader and to each Fields
    // for the messages.
    p.path_ = file_name;
    p.parse(text);
    return p;
}

void MemoryMapParser::parse(const std::string& text) {
    const yaml::NodePtr parsed = yaml::parse(text, path_);
    // An empty file, or one of comments only, is an empty mapping, as every kit YAML file.
    yaml::Node empty;
    empty.kind = yaml::Node::Kind::mapping;
    const yaml::Node& root = parsed && !parsed->is_null() ? *parsed : empty;
    detail::Problems problems{yaml::shown_file(path_), parsed ? parsed->source : nullptr, {}, 0};
    detail::Placement placed;
    try {
        const Fields top(problems, root, "memory map", mark_of(root, {1, 1}),
                         {"design", "address_spaces", "peripherals"});
        try {
            if (top.has("design")) design_ = top.text("design");
            if (design_ && !is_identifier(*design_))
                top.fail("design", yaml::shown_text(*design_) + " is not a block-design name");
        } catch (const detail::Abandoned&) {
        }
        try {
            read_address_spaces(top, placed);
        } catch (const detail::Abandoned&) {
        }
        read_peripherals(top, placed);
    } catch (const detail::Abandoned&) {
    }
    if (!problems.found.empty()) throw MapError(std::move(problems.found), problems.dropped);
}

void MemoryMapParser::read_address_spaces(const Fields& top, detail::Placement& placed) {
    const yaml::Node* spaces = top.value("address_spaces");
    if (!spaces || !spaces->is_sequence() || spaces->items.empty())
        top.fail("address_spaces", "must be a non-empty list of processor address spaces");
    placed.spaces_read = true;
    std::map<std::string, int, std::less<>> seen;  // name -> line
    for (size_t i = 0; i < spaces->items.size(); ++i) {
        const yaml::Node& node = *spaces->items[i];
        try {
            read_address_space(top, node, i, seen);
        } catch (const detail::Abandoned&) {
            // Peripherals that name it are not told again that it is missing.
            if (node.is_mapping()) {
                if (const yaml::Node::Entry* name = node.find("name");
                    name && name->value->is_scalar())
                    placed.unreadable.insert(name->value->text);
            }
        }
    }
    for (size_t i = 0; i < spaces_.size(); ++i) placed.spaces.emplace(spaces_[i].name, i);
}

void MemoryMapParser::read_address_space(const Fields& top, const yaml::Node& node, size_t i,
                                         std::map<std::string, int, std::less<>>& seen) {
    const Fields e(*top.problems(), node, "address_spaces[" + std::to_string(i) + "]",
                   mark_of(node, top.mark("address_spaces")), {"name", "master", "address_bits"});
    AddressSpace s{e.text("name"), e.text("master"), 32, e.line()};
    if (!is_identifier(s.name))
        e.fail("name", yaml::shown_text(s.name) + " is not a name (letters, digits, _)");
    if (!is_bd_path(s.master, 2))
        e.fail("master", yaml::shown_text(s.master) + " is not <cell>/<address space>");
    if (e.has("address_bits")) {
        const auto bits = parse_size(e.text("address_bits"));
        if (!bits || *bits < 1 || *bits > 64)
            e.fail("address_bits", "must be a number from 1 to 64");
        s.address_bits = static_cast<int>(*bits);
    }
    if (const auto [it, added] = seen.emplace(s.name, s.line); !added)
        e.fail("name",
               yaml::shown_text(s.name) + " is already used on line " + std::to_string(it->second));
    spaces_.push_back(std::move(s));
}

void MemoryMapParser::read_peripherals(const Fields& top, detail::Placement& placed) {
    const yaml::Node* peripherals = top.value("peripherals");
    if (!peripherals || !peripherals->is_sequence())
        top.fail("peripherals", "must be a list of peripherals");
    for (size_t i = 0; i < peripherals->items.size(); ++i) {
        try {
            read_peripheral(top, *peripherals->items[i], i, placed);
        } catch (const detail::Abandoned&) {
        }
    }
}

void MemoryMapParser::read_peripheral(const Fields& top, const yaml::Node& node, size_t i,
                                      detail::Placement& placed) {
    const yaml::Mark at = mark_of(node, top.mark("peripherals"));
    const int line = at.line;
    const Fields e(*top.problems(), node, peripheral_label(node, i), at,
                   {"name", "cell", "interface", "segment", "base", "range", "address_spaces"});
    const std::string cell = e.text("cell");
    Segment seg{e.text("name", cell),
                cell,
                e.text("interface"),
                e.text("segment", "Reg"),
                e.size("base"),
                e.size("range"),
                "",
                "",
                line};
    if (!is_bd_path(seg.cell, 1))
        e.fail("cell", yaml::shown_text(seg.cell) + " is not a block-design cell");
    if (!is_identifier(seg.interface))
        e.fail("interface", yaml::shown_text(seg.interface) + " is not an interface name");
    if (!is_identifier(seg.segment))
        e.fail("segment", yaml::shown_text(seg.segment) + " is not a segment name");
    if (seg.range == 0 || (seg.range & (seg.range - 1)) != 0)
        e.fail("range", hex(seg.range) + " is not a power of two");
    if (seg.base % seg.range != 0)
        e.fail("base", hex(seg.base) + " is not a multiple of the range " + hex(seg.range));
    check_name(e, seg.peripheral, placed);
    std::vector<std::pair<std::string, yaml::Mark>> targets;
    if (e.has("address_spaces")) {
        targets = e.text_list("address_spaces");
    } else {
        for (const AddressSpace& s : spaces_) targets.emplace_back(s.name, at);
    }
    place(e, seg, targets, placed);
}

// A name stands for one peripheral in the messages and the script. Two peripherals without a
// name on one cell (two slave interfaces of it) share the cell's name: that is no clash.
void MemoryMapParser::check_name(const Fields& e, const std::string& name,
                                 detail::Placement& placed) {
    const bool given = e.has("name");
    const auto [it, added] = placed.names.try_emplace(name, detail::Named{e.line(), given});
    // An unnamed entry clashes only with a written name equal to its cell, while a written name
    // clashes with whatever used it first. The message then tells which of the two the present
    // entry is.
    if (added || (!given && !it->second.given)) return;
    const std::string line = std::to_string(it->second.line);
    if (given) e.fail("name", yaml::shown_text(name) + " is already used on line " + line);
    e.fail("cell", yaml::shown_text(name) +
                       ", the name it takes from its cell, is already used on line " + line +
                       " (give it a name)");
}

void MemoryMapParser::place(const Fields& e, const Segment& seg,
                            const std::vector<std::pair<std::string, yaml::Mark>>& targets,
                            detail::Placement& placed) {
    std::set<std::string, std::less<>> listed;
    for (const auto& [space_name, space_mark] : targets) {
        const auto found = placed.spaces.find(space_name);
        if (found == placed.spaces.end()) {
            // An address space given up on has had its message.
            if (!placed.spaces_read || placed.unreadable.count(space_name) != 0)
                throw detail::Abandoned{};
            std::vector<std::string_view> names;
            for (const AddressSpace& s : spaces_) names.push_back(s.name);
            const auto meant = support::near_miss(space_name, names);
            e.fail(space_mark, "address_spaces",
                   "no address space named " + yaml::shown_text(space_name) +
                       (meant ? "; did you mean " + yaml::shown_text(*meant) + "?" : ""));
        }
        if (!listed.insert(space_name).second)
            e.fail(space_mark, "address_spaces", yaml::shown_text(space_name) + " is listed twice");
        const AddressSpace& space = spaces_[found->second];
        if (!fits(seg.base, seg.range, space.address_bits))
            e.fail("base", hex(seg.base) + " + " + hex(seg.range) + " does not fit in the " +
                               std::to_string(space.address_bits) + "-bit address space " +
                               yaml::shown_text(space_name));
        detail::MasterSpace& held = placed.masters[space.master];
        if (const auto it = held.slaves.find(seg.slave()); it != held.slaves.end()) {
            const Segment& other = segments_[it->second];
            e.fail("cell", support::quote_path(seg.slave()) + " is already mapped in " +
                               yaml::shown_text(other.address_space) + " on line " +
                               std::to_string(other.line) + one_master(space, other));
        }
        // The placed segments of a master never overlap, so only the one that starts last at
        // or before this segment's end can overlap it.
        const std::uint64_t last = seg.base + (seg.range - 1);
        if (auto next = held.by_base.upper_bound(last); next != held.by_base.begin()) {
            const Segment& other = segments_[std::prev(next)->second];
            if (other.base + (other.range - 1) >= seg.base)
                e.fail("base", hex(seg.base) + "-" + hex(last) + " overlaps " +
                                   support::quote_path(other.peripheral) + " (" + hex(other.base) +
                                   "-" + hex(other.base + (other.range - 1)) + ", line " +
                                   std::to_string(other.line) + ") in " +
                                   yaml::shown_text(other.address_space) +
                                   one_master(space, other));
        }
        const std::string master_segment = seg.master_segment();
        if (const auto it = held.master_segments.find(master_segment);
            it != held.master_segments.end()) {
            const Segment& other = segments_[it->second];
            e.fail("cell", support::quote_path(seg.slave()) + " would get the master segment " +
                               support::quote_path(master_segment) + " of " +
                               support::quote_path(other.slave()) + " in " +
                               yaml::shown_text(other.address_space) + " on line " +
                               std::to_string(other.line) + one_master(space, other) +
                               " (Vivado names it after the last part of the cell and the "
                               "segment" +
                               (other.cell == seg.cell ? "" : ": rename a cell") + ")");
        }
        held.slaves.emplace(seg.slave(), segments_.size());
        held.by_base.emplace(seg.base, segments_.size());
        held.master_segments.emplace(master_segment, segments_.size());
        Segment at = seg;
        at.address_space = space.name;
        at.master = space.master;
        segments_.push_back(std::move(at));
    }
}

}  // namespace kit::memory_map

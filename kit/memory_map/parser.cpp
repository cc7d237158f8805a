#include "kit/memory_map/parser.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <initializer_list>
#include <set>

#include "support/path_text.hpp"

namespace kit::memory_map {
namespace {

std::string read_file_bytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        support::throw_os_error(
            err, err == ENOENT ? "memory map not found: " + support::path_text(path)
                               : "cannot open memory map " + support::path_text(path));
    }
    std::string data;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            support::throw_os_error(err,
                                         "cannot read memory map " + support::path_text(path));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

std::string hex(std::uint64_t v) {
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
    (void)ec;
    return "0x" + std::string(buf, end);
}

bool is_identifier(std::string_view s) {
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
        const size_t j = std::min(s.find('/', i), s.size());
        if (!is_identifier(s.substr(i, j - i))) return false;
        ++parts;
        if (j == s.size()) break;
        i = j + 1;
    }
    return parts >= min_parts;
}

int line_of(const YAML::Node& node, int fallback) {
    const YAML::Mark m = node.Mark();
    return m.is_null() ? fallback : m.line + 1;
}

// Reads the fields of one YAML mapping, with messages that name file, line, entry and field.
class Entry {
  public:
    Entry(const std::string& file, const YAML::Node& node, std::string label, int line,
          std::initializer_list<std::string_view> known)
        : file_(file), node_(node), label_(std::move(label)), line_(line) {
        if (!node.IsMap()) fail(line_, "", "must be a mapping of fields");
        for (const auto& kv : node) {
            const std::string key = kv.first.IsScalar() ? kv.first.Scalar() : std::string("?");
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                fail(line_of(kv.first, line_), key, "unknown field");
            }
        }
    }

    [[noreturn]] void fail(int line, std::string_view field, const std::string& problem) const {
        std::string where =
            support::path_text(file_) + ":" + std::to_string(line) + ": " + label_;
        if (!field.empty()) where += ": " + std::string(field);
        throw MapError(where + ": " + problem);
    }
    [[noreturn]] void fail(std::string_view field, const std::string& problem) const {
        fail(line(field), field, problem);
    }

    [[nodiscard]] int line() const { return line_; }
    [[nodiscard]] int line(std::string_view field) const {
        const YAML::Node v = node_[std::string(field)];
        return v ? line_of(v, line_) : line_;
    }
    [[nodiscard]] bool has(std::string_view field) const {
        const YAML::Node v = node_[std::string(field)];
        return v && !v.IsNull();
    }

    [[nodiscard]] std::string text(std::string_view field,
                                   std::optional<std::string> fallback = std::nullopt) const {
        const YAML::Node v = node_[std::string(field)];
        if (!v || v.IsNull()) {
            if (fallback) return *fallback;
            fail(line_, field, "missing field");
        }
        if (!v.IsScalar() || v.Scalar().empty()) fail(field, "must be a non-empty text");
        return v.Scalar();
    }

    [[nodiscard]] std::uint64_t size(std::string_view field) const {
        const std::string t = text(field);
        const auto v = parse_size(t);
        if (!v)
            fail(field,
                 "'" + t + "' is not an address (decimal, 0x hex, or with a K/M/G/T suffix)");
        return *v;
    }

    [[nodiscard]] std::vector<std::pair<std::string, int>> text_list(std::string_view field) const {
        const YAML::Node v = node_[std::string(field)];
        if (!v.IsSequence() || v.size() == 0) fail(field, "must be a non-empty list of names");
        std::vector<std::pair<std::string, int>> out;
        for (const YAML::Node& item : v) {
            if (!item.IsScalar()) fail(line_of(item, line_), field, "must be a list of names");
            out.emplace_back(item.Scalar(), line_of(item, line_));
        }
        return out;
    }

  private:
    const std::string& file_;
    YAML::Node node_;
    std::string label_;
    int line_;
};

}  // namespace

std::optional<std::uint64_t> parse_size(const std::string& text) {
    std::string_view s = text;
    unsigned shift = 0;
    if (!s.empty()) {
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
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    if (shift && v > (UINT64_MAX >> shift)) return std::nullopt;
    return v << shift;
}

MemoryMapParser::MemoryMapParser(const std::string& yml_path) : path_(yml_path) {
    parse(read_file_bytes(yml_path));
}

MemoryMapParser MemoryMapParser::from_text(const std::string& text, const std::string& file_name) {
    MemoryMapParser p;
    p.path_ = file_name;
    p.parse(text);
    return p;
}

void MemoryMapParser::parse(const std::string& text) {
    const std::string shown = support::path_text(path_);
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        throw MapError(shown + ":" + std::to_string(e.mark.is_null() ? 0 : e.mark.line + 1) + ": " +
                       e.msg);
    }
    const Entry top(path_, root, "memory map", 1, {"design", "address_spaces", "peripherals"});
    if (top.has("design")) design_ = top.text("design");
    if (design_ && !is_identifier(*design_))
        top.fail("design", "'" + *design_ + "' is not a block-design name");

    const YAML::Node spaces = root["address_spaces"];
    if (!spaces || !spaces.IsSequence() || spaces.size() == 0) {
        top.fail("address_spaces", "must be a non-empty list of processor address spaces");
    }
    for (size_t i = 0; i < spaces.size(); ++i) {
        const YAML::Node node = spaces[i];
        const Entry e(path_, node, "address_spaces[" + std::to_string(i) + "]",
                      line_of(node, top.line("address_spaces")),
                      {"name", "master", "address_bits"});
        AddressSpace s{e.text("name"), e.text("master"), 32, e.line()};
        if (!is_identifier(s.name))
            e.fail("name", "'" + s.name + "' is not a name (letters, digits, _)");
        if (!is_bd_path(s.master, 2))
            e.fail("master", "'" + s.master + "' is not <cell>/<address space>");
        if (e.has("address_bits")) {
            const auto bits = parse_size(e.text("address_bits"));
            if (!bits || *bits < 1 || *bits > 64)
                e.fail("address_bits", "must be a number from 1 to 64");
            s.address_bits = static_cast<int>(*bits);
        }
        for (const AddressSpace& other : spaces_) {
            if (other.name == s.name)
                e.fail("name",
                       "'" + s.name + "' is already used on line " + std::to_string(other.line));
        }
        spaces_.push_back(std::move(s));
    }

    const YAML::Node peripherals = root["peripherals"];
    if (!peripherals || !peripherals.IsSequence())
        top.fail("peripherals", "must be a list of peripherals");
    for (size_t i = 0; i < peripherals.size(); ++i) {
        const YAML::Node node = peripherals[i];
        const int line = line_of(node, top.line("peripherals"));
        const std::string index_label = "peripherals[" + std::to_string(i) + "]";
        // The label names the peripheral as soon as its name or cell can be read.
        std::string label = index_label;
        if (node.IsMap()) {
            const YAML::Node named =
                node["name"] && node["name"].IsScalar() ? node["name"] : node["cell"];
            if (named && named.IsScalar() && !named.Scalar().empty())
                label += " (" + named.Scalar() + ")";
        }
        const Entry e(path_, node, label, line,
                      {"name", "cell", "interface", "segment", "base", "range", "address_spaces"});
        const std::string cell = e.text("cell");
        const std::string name = e.text("name", cell);
        Segment seg{name,
                    cell,
                    e.text("interface"),
                    e.text("segment", "Reg"),
                    e.size("base"),
                    e.size("range"),
                    "",
                    "",
                    line};
        if (!is_bd_path(seg.cell, 1))
            e.fail("cell", "'" + seg.cell + "' is not a block-design cell");
        if (!is_identifier(seg.interface))
            e.fail("interface", "'" + seg.interface + "' is not an interface name");
        if (!is_identifier(seg.segment))
            e.fail("segment", "'" + seg.segment + "' is not a segment name");
        if (seg.range == 0 || (seg.range & (seg.range - 1)) != 0) {
            e.fail("range", hex(seg.range) + " is not a power of two");
        }
        if (seg.base % seg.range != 0) {
            e.fail("base", hex(seg.base) + " is not a multiple of the range " + hex(seg.range));
        }
        std::vector<std::pair<std::string, int>> targets;
        if (e.has("address_spaces")) {
            targets = e.text_list("address_spaces");
        } else {
            for (const AddressSpace& s : spaces_) targets.emplace_back(s.name, line);
        }
        std::set<std::string> seen;
        for (const auto& target : targets) {
            const std::string& space_name = target.first;
            const int space_line = target.second;
            const auto space =
                std::find_if(spaces_.begin(), spaces_.end(),
                             [&](const AddressSpace& s) { return s.name == space_name; });
            if (space == spaces_.end())
                e.fail(space_line, "address_spaces", "no address space named '" + space_name + "'");
            if (!seen.insert(space_name).second)
                e.fail(space_line, "address_spaces", "'" + space_name + "' is listed twice");
            // A range is at most the whole space, so the end below cannot overflow for bits < 64.
            const bool fits =
                space->address_bits == 64
                    ? seg.range - 1 <= UINT64_MAX - seg.base
                    : seg.range <= (std::uint64_t{1} << space->address_bits) &&
                          seg.base <= (std::uint64_t{1} << space->address_bits) - seg.range;
            if (!fits) {
                e.fail("base", hex(seg.base) + " + " + hex(seg.range) + " does not fit in the " +
                                   std::to_string(space->address_bits) + "-bit address space '" +
                                   space_name + "'");
            }
            for (const Segment& other : segments_) {
                if (other.address_space != space_name) continue;
                if (other.slave() == seg.slave()) {
                    e.fail("cell", seg.slave() + " is already mapped in '" + space_name +
                                       "' on line " + std::to_string(other.line));
                }
                const bool overlap = seg.base <= other.base + (other.range - 1) &&
                                     other.base <= seg.base + (seg.range - 1);
                if (overlap) {
                    e.fail("base", hex(seg.base) + "-" + hex(seg.base + (seg.range - 1)) +
                                       " overlaps " + other.peripheral + " (" + hex(other.base) +
                                       "-" + hex(other.base + (other.range - 1)) + ", line " +
                                       std::to_string(other.line) + ") in '" + space_name + "'");
                }
            }
            Segment placed = seg;
            placed.address_space = space->name;
            placed.master = space->master;
            segments_.push_back(std::move(placed));
        }
    }
}

}  // namespace kit::memory_map

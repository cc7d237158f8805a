#pragma once
// Reads the fields of one entry (a mapping) of the memory map, with messages that name the
// file, the line, the entry and the field. Internal to the memory-map parser.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/memory_map/parser.hpp"
#include "kit/yaml/document.hpp"

namespace kit::memory_map::detail {

class Fields {
  public:
    // Refuses a node that is no mapping, and a field not in `known`.
    Fields(const std::string& file, const yaml::Node& node, std::string label, int line,
           std::initializer_list<std::string_view> known);

    [[noreturn]] void fail(int line, std::string_view field, const std::string& problem) const;
    [[noreturn]] void fail(std::string_view field, const std::string& problem) const {
        fail(line(field), field, problem);
    }

    [[nodiscard]] int line() const { return line_; }
    // The line of the field's value (the entry's line when the field is missing).
    [[nodiscard]] int line(std::string_view field) const;
    // Present and not null.
    [[nodiscard]] bool has(std::string_view field) const;
    // The value node of `field`, or nullptr.
    [[nodiscard]] const yaml::Node* value(std::string_view field) const;

    // A non-empty scalar; `fallback` when missing or null, a failure when there is none.
    [[nodiscard]] std::string text(std::string_view field,
                                   std::optional<std::string> fallback = std::nullopt) const;
    // An address or size (parse_size).
    [[nodiscard]] std::uint64_t size(std::string_view field) const;
    // A non-empty list of scalars, each with its line.
    [[nodiscard]] std::vector<std::pair<std::string, int>> text_list(std::string_view field) const;

  private:
    const std::string& file_;
    const yaml::Node& node_;
    std::string label_;
    int line_;
};

// The line of `node`, or `fallback` when it has none.
[[nodiscard]] int line_of(const yaml::Node& node, int fallback);

}  // namespace kit::memory_map::detail

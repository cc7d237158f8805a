#pragma once
// Reads the fields of one entry (a mapping) of the memory map, with messages that name the
// file, the line and column, the entry and the field. Internal to the memory-map parser.
//
// Every problem is recorded in the parser's Problems, so that one run reports all of them; a
// problem after which the entry cannot be read on abandons it (Abandoned), and the parser goes
// on with the next entry.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/memory_map/parser.hpp"
#include "kit/yaml/document.hpp"
#include "support/diagnostic.hpp"

namespace kit::memory_map::detail {

// The problems of one file, in the order they were found: the first ones that are shown, and
// the count of the rest, so that a file of a million wrong keys costs no memory for them.
struct Problems {
    std::string file;  // as messages show it
    std::shared_ptr<const support::SourceText> source;
    std::vector<support::Diagnostic> found;
    std::size_t dropped = 0;

    void add(yaml::Mark at, const std::string& message);
};

// Thrown to give up the entry being read; its problem is recorded already.
struct Abandoned {};

class Fields {
  public:
    // Records a field not in `known` (with the known field it most likely misspells) and goes
    // on; abandons a node that is no mapping.
    Fields(Problems& problems, const yaml::Node& node, std::string label, yaml::Mark at,
           std::initializer_list<std::string_view> known);

    // Records the problem and abandons the entry. A problem quotes the file's texts itself (each
    // message of the parser does); should a later one let a text slip through raw (a name with a
    // line break or a direction override), the problem as a whole is quoted
    // (support::quote_text), so that it still cannot forge a line.
    [[noreturn]] void fail(yaml::Mark at, std::string_view field, const std::string& problem) const;
    // Records the problem only.
    void report(yaml::Mark at, std::string_view field, const std::string& problem) const;
    [[noreturn]] void fail(std::string_view field, const std::string& problem) const {
        fail(mark(field), field, problem);
    }

    [[nodiscard]] Problems* problems() const { return &problems_; }
    // Where the entry starts.
    [[nodiscard]] yaml::Mark mark() const { return mark_; }
    [[nodiscard]] int line() const { return mark_.line; }
    // Where the field's value is (the entry's place when the field is missing).
    [[nodiscard]] yaml::Mark mark(std::string_view field) const;
    [[nodiscard]] int line(std::string_view field) const { return mark(field).line; }
    // Present and not null.
    [[nodiscard]] bool has(std::string_view field) const;
    // The value node of `field`, or nullptr.
    [[nodiscard]] const yaml::Node* value(std::string_view field) const;

    // A non-empty scalar; `fallback` when missing or null, a failure when there is none.
    [[nodiscard]] std::string text(std::string_view field,
                                   std::optional<std::string> fallback = std::nullopt) const;
    // An address or size (parse_size).
    [[nodiscard]] std::uint64_t size(std::string_view field) const;
    // A non-empty list of scalars, each with its place.
    [[nodiscard]] std::vector<std::pair<std::string, yaml::Mark>> text_list(
        std::string_view field) const;

  private:
    Problems& problems_;
    const yaml::Node& node_;
    std::string label_;
    yaml::Mark mark_;
};

// Where `node` is, or `fallback` when it has no place.
[[nodiscard]] yaml::Mark mark_of(const yaml::Node& node, yaml::Mark fallback);

}  // namespace kit::memory_map::detail

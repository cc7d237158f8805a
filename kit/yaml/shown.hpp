#pragma once
// How the kit's messages show what comes from a file: the file itself, a place in it, and the
// keys, tags and values it holds. No such text may forge a line of a message or reach the
// terminal as a control sequence, so each goes through the one quoting of support/quote.hpp.
// Header-only, so that modules which only name places (the typed configuration values) need not
// link the YAML reader.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/path_text.hpp"
#include "support/quote.hpp"

namespace kit::yaml {

// A file as messages name it: its path text, quoted when it is not plain text.
[[nodiscard]] inline std::string shown_file(const std::filesystem::path& file) {
    return support::quote_path(support::path_text(file));
}

// "<file>:<line>:<column>" (line and column from 1), the one form of a place in the kit's
// messages; "<line>:<column>" for a place in the file the message is about. `file` is the file
// as shown_file() shows it.
[[nodiscard]] inline std::string place_text(int line, int column, std::string_view file = {}) {
    std::string out(file);
    if (!out.empty()) out += ':';
    return out + std::to_string(line) + ":" + std::to_string(column);
}

// A key, a tag or a value inside a message: between single quotes ('memroy_map') when it is
// plain text, else in the double-quoted form of support::quote_path ("hoo\rks") instead.
[[nodiscard]] inline std::string shown_text(std::string_view text) {
    if (support::needs_quoting(text)) return support::quote_path(text);
    return "'" + std::string(text) + "'";
}

}  // namespace kit::yaml

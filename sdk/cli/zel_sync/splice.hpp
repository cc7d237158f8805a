#pragma once
// The new public ip.yml: the builtin descriptor with the public copy's exempt parts (header
// block, version line, test_dir line, tests block) put in the builtin's places, and the public
// parts that have no such place.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::cli::zel_sync::detail {

// The lines of the header block of `text`, verbatim.
[[nodiscard]] std::vector<std::string> header(std::string_view text);

// The last version line, last test_dir line and last tests block of `text` after its header.
struct ExemptLines {
    std::vector<std::string> version;
    std::vector<std::string> test_dir;
    std::vector<std::string> tests;

    friend bool operator==(const ExemptLines&, const ExemptLines&) = default;
};
[[nodiscard]] ExemptLines exempt_lines(std::string_view text);

// The new public descriptor: public header block, builtin body, the public version line,
// test_dir line and tests block in the builtin's places, rejoined with "\n" and one final "\n".
// Pure.
[[nodiscard]] std::string splice_public_ip_yml(std::string_view builtin_text,
                                               std::string_view public_text);

// A public exempt part that the splice leaves out: all but the last of each kind, and the last
// one when the builtin has no line of that kind to put it at (a tests block goes after the
// builtin's test_dir line). Lines count from 1, as the descriptor grammar cuts them.
struct DroppedPart {
    std::string part;  // "version line", "test_dir line" or "tests block"
    size_t first_line = 0;
    size_t last_line = 0;
    std::string reason;

    friend bool operator==(const DroppedPart&, const DroppedPart&) = default;
};
// Every part that splice_public_ip_yml(builtin_text, public_text) drops, in line order.
[[nodiscard]] std::vector<DroppedPart> dropped_public_parts(std::string_view builtin_text,
                                                            std::string_view public_text);

}  // namespace sdk::cli::zel_sync::detail

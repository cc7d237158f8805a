#pragma once
// The characters a kit YAML file may hold: YAML 1.2's printable set. Refused anywhere in the
// stream (in comments too) and in what an escape of a double-quoted text gives: every C0 control
// but tab, line feed and carriage return; DEL; the C1 controls but NEL; U+FFFE and U+FFFF; and
// the byte-order mark anywhere but at the very start of the file. (Surrogates cannot be
// written in well-formed UTF-8, which is checked first.)

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kit::yaml::characters {

struct Flaw {
    std::size_t offset = 0;  // of the character (or the ill-formed byte) in the text
    char32_t code = 0;       // the character; 0 with `invalid_utf8`
    bool invalid_utf8 = false;
    std::size_t length = 0;  // of the escape that gives the character (escape_flaw only)
};

// The first ill-formed UTF-8 sequence or forbidden character of `text`, if any; a byte-order
// mark at offset 0 counts only when `bom_at_start` is false.
[[nodiscard]] std::optional<Flaw> first_flaw(std::string_view text, bool bom_at_start);

// The first escape in `raw`, the source of a double-quoted text quotes included, that gives a
// forbidden character.
[[nodiscard]] std::optional<Flaw> escape_flaw(std::string_view raw);

// The first character that a tag, its % escapes decoded, may not hold: what first_flaw()
// refuses, and tab, line feed and carriage return too (a tag is one word), or ill-formed UTF-8.
[[nodiscard]] std::optional<Flaw> tag_flaw(std::string_view decoded);

// "the tag <written> gives control character U+000A through its % escapes, which no tag may
// hold" (or "... gives invalid UTF-8 ..."), the tag shown as written in the file.
[[nodiscard]] std::string describe_tag_flaw(const Flaw& flaw, std::string_view written);

// What is wrong, for a message: "invalid UTF-8", "control character U+0000 is not allowed in a
// YAML file", "the escape '\0' gives control character U+0000, which is not allowed in a YAML
// file" (a flaw of escape_flaw(raw)), ...
[[nodiscard]] std::string describe(const Flaw& flaw, std::string_view raw = {});

}  // namespace kit::yaml::characters

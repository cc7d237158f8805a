#pragma once
// How a text from a file or the file system (a name, a line of a descriptor, an attribute name)
// is shown in a report or a diagnostic, so that no such text can forge a line of the report,
// reach the terminal as a control sequence, or hide or reorder what is around it.
//
// A text that is valid UTF-8 and holds no control or invisible format character is shown as it
// is. Any other is shown in double quotes, the way version-control tools quote such paths:
// "\a \b \t \n \v \f \r" as those letters, a double quote and a backslash with a backslash
// before them, the invisible format characters as "\u" and four hex digits, every other control
// character and every byte that is not UTF-8 as a backslash and three octal digits.
//
// Control characters are C0 (U+0000-U+001F), DEL (U+007F) and C1 (U+0080-U+009F). The
// invisible format characters are those that source-review tools warn of because they reorder
// or hide text: U+200B-U+200F (zero-width characters, direction marks), U+202A-U+202E
// (embeddings and overrides), U+2066-U+2069 (isolates), the line and paragraph separators
// U+2028 and U+2029 (which the gate's own line rules break lines at), and U+FEFF.
//
//   hdl/top.sv            -> hdl/top.sv
//   zz\nZEL drift gate    -> "zz\nZEL drift gate"
//   a\x1b[31m             -> "a\033[31m"
//   \xff.sv               -> "\377.sv"
//   evil<U+202E>vs.txt    -> "evil\u202evs.txt"

#include <string>
#include <string_view>

namespace support {

// A name (a path, a version, a key): quoted as above. A name that begins with a double quote is
// quoted too, so that a quoted form can never be taken for a name that merely looks like one.
[[nodiscard]] std::string quote_path(std::string_view name);

// True when quote_path(name) differs from name.
[[nodiscard]] bool needs_quoting(std::string_view name) noexcept;

// A line of a text file (a line of a descriptor in a diff): quoted as a name is, except that a
// tab is ordinary text and a leading double quote is no reason to quote, so that every line a
// person would write is shown byte for byte.
[[nodiscard]] std::string quote_text(std::string_view line);

// Appends the escape of `byte` as a backslash and three octal digits ("\033"), the form in which
// the quoting above writes a control character or a byte that is not UTF-8; other quoting rules
// of the kit (a Tcl word) use it too.
void append_octal_escape(std::string& out, unsigned char byte);

}  // namespace support

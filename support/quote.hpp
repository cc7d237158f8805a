#pragma once
// How a name from a file system is shown in a report or a diagnostic, so that no name can
// forge a line of the report or reach the terminal as a control sequence.
//
// A text that is valid UTF-8 and holds no control character is shown as it is. Any other is
// shown in double quotes, the way version-control tools quote such paths: "\a \b \t \n \v \f
// \r" as those letters, a double quote and a backslash with a backslash before them, every other
// control character and every byte that is not UTF-8 as a backslash and three octal digits.
// Control characters are C0 (U+0000-U+001F), DEL (U+007F), C1 (U+0080-U+009F) and the line and
// paragraph separators U+2028 and U+2029, which the gate's own line rules break lines at. A
// text that begins with a double quote is quoted too, so that a quoted form can never be taken
// for a name that merely looks like one.
//
//   hdl/top.sv            -> hdl/top.sv
//   zz\nZEL drift gate    -> "zz\nZEL drift gate"
//   a\x1b[31m             -> "a\033[31m"
//   \xff.sv               -> "\377.sv"

#include <string>
#include <string_view>

namespace support {

[[nodiscard]] std::string quote_path(std::string_view name);

// True when quote_path(name) differs from name.
[[nodiscard]] bool needs_quoting(std::string_view name) noexcept;

}  // namespace support

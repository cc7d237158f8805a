#pragma once
// The one way text from a memory map reaches a Tcl script: as a Tcl word that evaluates to
// exactly that text, wherever the script puts it (a command's argument, a comment, inside a
// braced body).
//
// A text of letters, digits and "_./:-" only stands as it is. Any other text is put in double
// quotes with a backslash before each of \ " $ [ ] { } (so that nothing is substituted and no
// brace counts when the word lies inside braces), line feed, carriage return and tab written
// as \n \r \t, and every other control character as a three-digit octal escape. The word thus
// holds no line break and never ends in a backslash: in a "#" comment it stays comment to the
// end of its own line. Bytes from 0x80 up (UTF-8) are kept.

#include <string>
#include <string_view>

namespace kit::memory_map {

[[nodiscard]] std::string tcl_word(std::string_view text);

}  // namespace kit::memory_map

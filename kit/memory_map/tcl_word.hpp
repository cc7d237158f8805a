#pragma once
// The one way text from a memory map reaches a Tcl script: as a Tcl word that evaluates to
// exactly that text, wherever the script puts it (a command's argument, a comment, inside a
// braced body).
//
// A text of letters, digits and "_./:-" only stands as it is. Any other text is put in double
// quotes with a backslash before each of \ " $ [ ] { } (so that nothing is substituted and no
// brace counts when the word lies inside braces), line feed, carriage return and tab written
// as \n \r \t, every other control character below 0x80 as a three-digit octal escape, and
// the characters that the kit's quoting (support/quote.hpp) escapes above it, the C1 controls
// and the invisible format characters (U+202E and its kind), as \uXXXX. The word thus holds no
// line break, never ends in a backslash and hides or reorders nothing around it: in a "#"
// comment it stays comment to the end of its own line. Other UTF-8 characters are kept, and so
// are bytes that are not UTF-8.

#include <string>
#include <string_view>

namespace kit::memory_map {

[[nodiscard]] std::string tcl_word(std::string_view text);

}  // namespace kit::memory_map

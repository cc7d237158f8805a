#pragma once
// The kit's reader of Tcl words: it splits a script into commands of substituted words the way
// tclsh does, but runs nothing. A bracketed script and a variable reference are kept as the
// text they were written as ("LEDR[0]" and "$dir/a" keep their spelling), yet they are read
// by Tcl's rules, so that a brace, quote, backslash, ";" or comment inside "[...]" or inside
// an array index "$a(...)" nests as in any command and never ends the word or the command
// around it. The rules are those of the QSF reader (qsf_parser.hpp), which is its main user.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit::qsf {

// What a bracketed script and a variable reference become in the words that hold them. Each
// left empty keeps the written text; a test that compares the reading with an interpreter sets
// both to stand in for one.
struct Substitutions {
    // The result of one command of a bracketed script, given its substituted words; it is
    // called for every such command in the order in which an interpreter would run them (the
    // commands inside a bracket before the command that holds it). The bracket stands for the
    // result of its last command, or "" when it holds none.
    std::function<std::string(const std::vector<std::string>& words)> command;
    // The value of "$name" (index: none) or "$name(index)" (the index substituted).
    std::function<std::string(std::string_view name, const std::optional<std::string>& index)>
        variable;
};

// The deepest that brackets and array indices may nest in one another. A real script never
// comes near it; it keeps the reader's stack bounded on any input.
inline constexpr int MAX_TCL_NESTING = 1000;

// Hands each command of `script` (comments and empty commands skipped) to `take`, in order,
// until `take` returns false or the script ends. A script that is not valid Tcl throws
// support::ValueError "line N: <reason>" when the reader reaches the fault, before `take` sees
// the command that holds it; the reasons are tclsh's own words ("missing close-brace", ...).
void read_tcl_commands(std::string_view script,
                       const std::function<bool(const std::vector<std::string>&)>& take,
                       const Substitutions& substitutions = {});

// The script that tclsh's `source` reads from the bytes of a file: the text up to the first
// ^Z, decoded as UTF-8 (undecodable bytes replaced), with every CRLF and lone CR made "\n".
[[nodiscard]] std::string sourced_script(std::string_view file_bytes);

}  // namespace kit::qsf

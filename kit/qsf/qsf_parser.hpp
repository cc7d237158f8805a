#pragma once
// The kit's reader of Quartus settings files (QSF).
//
// A QSF is a Tcl script. This reader parses the Tcl words the way tclsh does (double quotes with
// backslash escapes, braces that nest, backslash-newline continuation, "#" comments where a
// command may begin, ";" and newlines between commands; CRLF, LF and a lone CR all end a line,
// and ^Z ends the file) but runs nothing: a bracketed script and a variable reference stay the
// text they were written as, so bus pins such as LEDR[0] keep their name. They are read by
// Tcl's rules all the same, so that a brace, quote, backslash, ";" or comment inside "[...]" or
// "$a(...)" nests as in any command and never ends the word or the command around it
// (tcl_reader.hpp). From the commands it records:
//
//   set_global_assignment -name NAME VALUE    "global:NAME"
//     ... -section_id ID                      "section:ID:NAME" (also when -entity is given)
//     ... -entity E                           "entity:E:NAME"
//     ... -family F                           "family:F:NAME"
//     ... -disable                            "disabled:" + the key above (not in effect)
//     ... -remove                             deletes the key above
//   source FILE                               "source:N" = FILE for the N-th source (not followed)
//
// NAME is filed in upper case (Quartus reads assignment names in any letter case); section
// ids, entities, families and values keep their spelling. The last assignment to a key wins.
// Options may come in any order; -comment, -tag, -library and -hdl_version take a value that
// is ignored, -rise and -fall are ignored flags; the words that remain form the value, joined by
// one blank (a value such as "-40" is not an option). `exit` ends the script. Other commands
// (set_instance_assignment, set_location_assignment, ...) are never global and are skipped.
//
//     const kit::qsf::AssignmentLookup flat = kit::qsf::parse_qsf_assignments("top.qsf");
//     if (const auto it = flat.find("global:DEVICE"); it != flat.end()) use(it->second);

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kit::qsf {

using AssignmentLookup = std::map<std::string, std::string, std::less<>>;

// The assignments of the QSF file at `qsf_path` (read as UTF-8, undecodable bytes replaced).
// Throws std::system_error when the file cannot be read (support::FileNotFound when it is
// missing, and for a path that holds a NUL byte, which names no file), support::FileTooLarge
// for a file past support::MAX_TEXT_FILE_BYTES (found before it is read whole), and
// support::ValueError "<path>: line N: <reason>" when it is not valid Tcl. Every message names
// the file by its path text through support::quote_path.
[[nodiscard]] AssignmentLookup parse_qsf_assignments(const std::filesystem::path& qsf_path);

// The same for the content of a QSF; syntax errors read "line N: <reason>".
[[nodiscard]] AssignmentLookup parse_qsf_text(std::string_view content);

}  // namespace kit::qsf

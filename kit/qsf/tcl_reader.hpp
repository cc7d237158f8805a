#pragma once
// The kit's reader of Tcl words: it splits a script into commands of substituted words the way
// tclsh does, but runs nothing ("$" and "[...]" stay literal text). The rules are those of the
// QSF reader (qsf_parser.hpp), which is its main user.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kit::qsf {

// Hands each command of `script` (comments and empty commands skipped) to `take`, in order,
// until `take` returns false or the script ends. A script that is not valid Tcl throws
// support::ValueError "line N: <reason>" when the reader reaches the fault.
void read_tcl_commands(std::string_view script,
                       const std::function<bool(const std::vector<std::string>&)>& take);

}  // namespace kit::qsf

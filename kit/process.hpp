#pragma once
// The process argument vector, kept once for the whole program.
//
// Each program's main() records it before anything else runs; modules that are allowed to
// rewrite it (the pre-build wrapper) change it here, and the hook runner reads it from here.

#include <string>
#include <vector>

namespace kit::process {

// Records argv[0..argc) as the process argument vector (program name first).
void record(int argc, const char* const* argv);

// The recorded vector, program name in position 0; empty until record() has run.
[[nodiscard]] std::vector<std::string>& argv();

}  // namespace kit::process

#pragma once
// mmap_locator: prints the absolute path of the project's memory-map YAML for the Makefiles,
// or nothing, and ends with status 0 on every expected failure.
//
// The configured `memory_map` of the project configuration wins (printed whether or not the
// file exists); without one, sw/linux/system_memory_map.yml is printed when it exists. The
// project-configuration loader is loaded at run time from the kit the program belongs to:
// the package root two directories above the program's own directory goes first on the
// component search path, where the loader's plug-in lives.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::generators::linux_::mmap_locator {

// Runs the locator for the program at kit::process::argv()[0] and returns its exit status.
// "--help" or "--version" as the only argument prints the help or the version instead, reading
// no project; any other argument gets one warning on standard error, and the locator runs as
// without it.
// Failures of the expected kinds (component unavailable, operating-system failures including
// file-not-found, missing key, wrong type, missing member) end silently with 0; any other
// failure propagates.
int main();

namespace detail {

inline constexpr std::string_view FALLBACK = "sw/linux/system_memory_map.yml";

// The kit's package root for the program at `program` (a path as given in argv[0]; a bare
// name or a symbolic link stands for the running executable, links resolved): its directory
// made absolute, two ".." appended, normalised.
[[nodiscard]] std::string sdk_root(std::string_view program);

// Puts `root` first on the component search path unless it already is an entry of it.
void add_to_search_path(const std::string& root);

// Prints the absolute form of `path` and returns true when an entry exists there (following
// symbolic links); prints nothing and returns false otherwise.
bool emit_if_exists(std::string_view path);

// The help or the version for the command line `argv` (program name first), when it asks for
// one.
[[nodiscard]] std::optional<std::string> own_answer(const std::vector<std::string>& argv);

// The warning for arguments, which the program does not take: "mmap_locator: warning: the
// program takes no arguments (ignored: ...)", each argument quoted as a name is.
[[nodiscard]] std::optional<std::string> argument_warning(const std::vector<std::string>& argv);

}  // namespace detail
}  // namespace sdk::generators::linux_::mmap_locator

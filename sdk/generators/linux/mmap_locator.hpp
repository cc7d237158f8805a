#pragma once
// mmap_locator: prints the absolute path of the project's memory-map YAML for the Makefiles,
// or nothing, and ends with status 0 on every expected failure.
//
// The configured `memory_map` of the project configuration wins (printed whether or not the
// file exists); without one, sw/linux/system_memory_map.yml is printed when it exists. The
// project-configuration loader is loaded at run time from the kit the program belongs to:
// the package root two directories above the program's own directory goes first on the
// component search path, where the loader's plug-in lives.

#include <string>
#include <string_view>

namespace sdk::generators::linux_::mmap_locator {

// Runs the locator for the program at kit::process::argv()[0] and returns its exit status.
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

}  // namespace detail
}  // namespace sdk::generators::linux_::mmap_locator

#pragma once
// The test-runner configuration of the bridge generator's tests.
//
// The bridge generator's components are plug-ins built beside its test program. However the
// test runner started that program (from the build tree, an install, another working
// directory), configure() makes those components resolve: it puts the directory that holds
// this code first on the component search path. The runner calls it once at start.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sdk::generators::bridge::bridge_runner_cfg {

// The source files below the bridge tests that the runner must not collect into a test
// program: the package initialiser, which provides the package's plug-in component and is
// built into that plug-in instead.
inline constexpr std::array<std::string_view, 1> COLLECT_IGNORE = {"package_init.cpp"};

// Puts detail::own_directory() first on kit::components::search_path(), unless that exact
// text is already on it (anywhere). Calling it again changes nothing.
void configure();

namespace detail {

// The absolute directory of the program or shared object that holds this code, as path text:
// the directory of the file that the kernel's mapping of this code names, so it is right
// however the object was loaded (a relative name, a link) and wherever the working directory
// has moved since. Throws std::system_error when the operating system cannot tell, or when that
// file has been deleted.
[[nodiscard]] std::string own_directory();

// The file name of the mapping that holds `address`, from the text of /proc/self/maps (a
// newline the kernel wrote as \012 undone; a " (deleted)" mark left on), or none when no
// mapping holds it or the mapping has no name.
[[nodiscard]] std::optional<std::string> mapped_file_of(std::string_view maps,
                                                        std::uintptr_t address);

}  // namespace detail

}  // namespace sdk::generators::bridge::bridge_runner_cfg

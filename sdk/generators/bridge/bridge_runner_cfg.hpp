#pragma once
// The test-runner configuration of the bridge generator's tests.
//
// The bridge generator's components are plug-ins built beside its test program. However the
// test runner started that program (from the build tree, an install, another working
// directory), configure() makes those components resolve: it puts the directory that holds
// this code first on the component search path. The runner calls it once at start.

#include <array>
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

// The absolute directory of the program or shared object that holds this code, as path text.
// Throws std::system_error when the operating system cannot tell.
[[nodiscard]] std::string own_directory();

}  // namespace detail

}  // namespace sdk::generators::bridge::bridge_runner_cfg

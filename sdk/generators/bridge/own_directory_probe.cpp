// A shared object that holds its own copy of the runner configuration and says which directory
// that copy names: the test loads it by a relative name, moves the working directory and asks.
#include <string>

#include "sdk/generators/bridge/bridge_runner_cfg.hpp"

extern "C" __attribute__((visibility("default"))) const char* bridge_probe_own_directory() {
    static std::string dir;
    dir = sdk::generators::bridge::bridge_runner_cfg::detail::own_directory();
    return dir.c_str();
}

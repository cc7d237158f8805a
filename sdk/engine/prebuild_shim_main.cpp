// The prebuild_shim program: records the argument vector, makes the kit's hook runner
// available, then does what loading and running the wrapper does.

#include "kit/hook_runner/hook_runner.hpp"
#include "kit/process.hpp"
#include "sdk/engine/prebuild_shim.hpp"
#include "support/failures.hpp"

int main(int argc, char** argv) {
    kit::process::record(argc, argv);
    return support::run_reporting_failures("prebuild_shim", [] {
        kit::hook_runner::register_component();
        sdk::engine::prebuild_shim::load();
        return sdk::engine::prebuild_shim::main();
    });
}

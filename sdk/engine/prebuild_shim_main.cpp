// The prebuild_shim program: records the argument vector, makes the kit's hook runner
// available, then does what loading and running the wrapper does.
#include <exception>

#include "kit/hook_runner/hook_runner.hpp"
#include "kit/process.hpp"
#include "sdk/engine/prebuild_shim.hpp"
#include "sdk/support/failures.hpp"
#include "sdk/support/output.hpp"

int main(int argc, char** argv) {
    kit::process::record(argc, argv);
    try {
        kit::hook_runner::register_component();
        sdk::engine::prebuild_shim::load();
        return sdk::engine::prebuild_shim::main();
    } catch (const std::exception& e) {
        try {
            sdk::support::print_error("prebuild_shim: " + sdk::support::describe_failure(e));
        } catch (...) {
        }
        return 1;
    }
}

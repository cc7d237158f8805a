// The prebuild_shim program: records the argument vector, answers --help and --version itself,
// else makes the kit's hook runner available and does what loading and running the wrapper
// does.

#include "kit/hook_runner/hook_runner.hpp"
#include "kit/process.hpp"
#include "sdk/engine/prebuild_shim.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"

int main(int argc, char** argv) {
    kit::process::record(argc, argv);
    return support::run_reporting_failures("prebuild_shim", [] {
        namespace shim = sdk::engine::prebuild_shim;
        if (const auto answer = shim::detail::own_answer(kit::process::argv())) {
            support::print(*answer);
            return 0;
        }
        kit::hook_runner::register_component();
        shim::load();
        return shim::main();
    });
}

// The zel_sync program: records the argument vector and hands off to the gate.
#include "kit/process.hpp"
#include "sdk/cli/zel_sync.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"

int main(int argc, char** argv) {
    support::guard_standard_streams();
    kit::process::record(argc, argv);
    return support::run_reporting_failures("zel_sync", [] { return sdk::cli::zel_sync::main(); });
}

// The mmap_locator program: records the argument vector and hands off to the locator.

#include "kit/process.hpp"
#include "sdk/generators/linux/mmap_locator.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"

int main(int argc, char** argv) {
    support::guard_standard_streams();
    kit::process::record(argc, argv);
    return support::run_reporting_failures(
        "mmap_locator", [] { return sdk::generators::linux_::mmap_locator::main(); });
}

// The zel_sync program: records the argument vector and hands off to the gate.
#include <exception>
#include <string>

#include "kit/process.hpp"
#include "sdk/cli/zel_sync.hpp"
#include "sdk/support/failures.hpp"
#include "sdk/support/output.hpp"

int main(int argc, char** argv) {
    kit::process::record(argc, argv);
    try {
        return sdk::cli::zel_sync::main();
    } catch (const std::exception& e) {
        try {
            sdk::support::print_error("zel_sync: " + sdk::support::describe_failure(e));
        } catch (...) {
        }
        return 1;
    }
}

// The mmap_locator program: records the argument vector and hands off to the locator.
#include <exception>

#include "kit/process.hpp"
#include "sdk/generators/linux/mmap_locator.hpp"
#include "sdk/support/failures.hpp"
#include "sdk/support/output.hpp"

int main(int argc, char** argv) {
    kit::process::record(argc, argv);
    try {
        return sdk::generators::linux_::mmap_locator::main();
    } catch (const std::exception& e) {
        try {
            sdk::support::print_error("mmap_locator: " + sdk::support::describe_failure(e));
        } catch (...) {
        }
        return 1;
    }
}

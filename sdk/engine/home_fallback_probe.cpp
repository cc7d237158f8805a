// Test helper: prints what home_fallback() gives in this process, so that a test can ask from
// a process running under another user id.
#include <cstdio>
#include <exception>

#include "sdk/engine/home_fallback.hpp"
#include "sdk/support/failures.hpp"
#include "sdk/support/output.hpp"

int main() {
    try {
        sdk::support::print(sdk::engine::home_fallback::home_fallback().native());
        return 0;
    } catch (const std::exception& e) {
        sdk::support::print_error("home_fallback_probe: " + sdk::support::describe_failure(e));
        return 1;
    }
}

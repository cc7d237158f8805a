// Test helper: prints what home_fallback() gives in this process, so that a test can ask from
// a process running under another user id.
#include <cstdio>
#include <exception>

#include "sdk/engine/home_fallback.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"

int main() {
    try {
        support::print(sdk::engine::home_fallback::home_fallback().native());
        return 0;
    } catch (const std::exception& e) {
        support::print_error("home_fallback_probe: " + support::describe_failure(e));
        return 1;
    }
}

// Where a warning of the gate goes.
#include "sdk/cli/zel_sync/warnings.hpp"

#include <utility>

#include "support/output.hpp"

namespace sdk::cli::zel_sync::detail {

// Collected warnings are stored without the prefix, which is added only on printing, so handing
// them to print_warnings() later adds it once.
void warn(std::vector<std::string>* sink, std::string warning) {
    if (sink != nullptr) {
        sink->push_back(std::move(warning));
        return;
    }
    support::print_error(std::string(WARNING_PREFIX) + warning);
}

// Prints in the order collected; an empty list prints nothing.
void print_warnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
        support::print_error(std::string(WARNING_PREFIX) + warning);
}

}  // namespace sdk::cli::zel_sync::detail

// Placeholder for the sync side of the gate, which lands separately: linking the program
// needs these symbols, and calling them says plainly that the feature is missing.
#include <stdexcept>

#include "sdk/cli/zel_sync.hpp"

namespace sdk::cli::zel_sync {
namespace {

[[noreturn]] void not_built() { throw std::logic_error("zel_sync: sync is not built yet"); }

}  // namespace

std::vector<std::string> sync_trees(const std::filesystem::path&, const std::filesystem::path&,
                                    SyncOptions) {
    not_built();
}

namespace detail {

std::vector<std::string> header(std::string_view) { not_built(); }

ExemptLines exempt_lines(std::string_view) { not_built(); }

std::string splice_public_ip_yml(std::string_view, std::string_view) { not_built(); }

}  // namespace detail
}  // namespace sdk::cli::zel_sync

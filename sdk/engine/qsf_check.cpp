#include "sdk/engine/qsf_check.hpp"

#include <system_error>

#include "support/path_text.hpp"
#include "support/quote.hpp"
#include "support/text.hpp"

namespace sdk::engine::qsf_check {
namespace detail {

bool nonempty(const kit::qsf::AssignmentLookup& flat, std::string_view name) {
    // The prefix is part of the key, so an entry stored as plain "FAMILY" does not satisfy a check
    // for FAMILY.
    const auto it = flat.find("global:" + std::string(name));
    return it != flat.end() && !support::strip(it->second).empty();
}

std::vector<std::string> verify_with_parser(const std::filesystem::path& qsf_path,
                                            const VerifyOptions& options, const Parser& parse) {
    // A path with a NUL byte names no file (the system would take only the part before it);
    // one that cannot even be examined is no regular file either.
    std::error_code ignored;
    if (qsf_path.native().find('\0') != std::string::npos ||
        !std::filesystem::is_regular_file(qsf_path, ignored)) {
        return {"QSF not found: " + support::quote_path(support::path_text(qsf_path))};
    }
    const kit::qsf::AssignmentLookup flat = parse(qsf_path);
    std::vector<std::string> violations;
    if (!nonempty(flat, "FAMILY")) violations.emplace_back("FAMILY missing or empty");
    if (!nonempty(flat, "DEVICE")) violations.emplace_back("DEVICE missing or empty");
    if (options.require_device_init_clock && !nonempty(flat, "DEVICE_INITIALIZATION_CLOCK")) {
        violations.emplace_back(
            "DEVICE_INITIALIZATION_CLOCK missing (an HPS/EMIF design requires it)");
    }
    return violations;
}

}  // namespace detail

std::vector<std::string> verify_quartus_qsf(const std::filesystem::path& qsf_path,
                                            const VerifyOptions& options) {
    return detail::verify_with_parser(qsf_path, options, kit::qsf::parse_qsf_assignments);
}

}  // namespace sdk::engine::qsf_check

#pragma once
// Read-back guard for a generated Quartus settings file (QSF).
//
// A project-options hook can report an assignment as applied while the written QSF lacks it;
// Quartus then compiles against a stale or default device and fails late with a misleading
// error. The project-generation script performs the same check inside Quartus; the rules here
// must stay identical to its rules.
//
//     const VerifyOptions options{.require_device_init_clock = true};
//     for (const std::string& v : verify_quartus_qsf("build/top.qsf", options))
//         std::puts(v.c_str());
//
// The result lists, in this order and only when they apply:
//   "QSF not found: <path>"     the path is not a regular file, or holds a NUL byte and so
//                               names no file (it then stands alone); the path's text is
//                               shown through support::quote_path
//   "FAMILY missing or empty"
//   "DEVICE missing or empty"
//   "DEVICE_INITIALIZATION_CLOCK missing (an HPS/EMIF design requires it)"   (with the flag)
// An empty list means the QSF is well formed. Only project-global assignments count; one that
// is disabled, scoped to a section or entity, or blank does not. Failures of reading the file
// (std::system_error, support::FileTooLarge past 16 MiB, or support::ValueError for a file that
// is not valid Tcl) reach the caller unchanged.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/qsf/qsf_parser.hpp"

namespace sdk::engine::qsf_check {

struct VerifyOptions {
    // Set for designs with a hard processor system or an external-memory interface: without
    // DEVICE_INITIALIZATION_CLOCK the Fitter stops with error 22849.
    bool require_device_init_clock = false;
};

[[nodiscard]] std::vector<std::string> verify_quartus_qsf(const std::filesystem::path& qsf_path,
                                                          const VerifyOptions& options = {});

namespace detail {

using Parser = std::function<kit::qsf::AssignmentLookup(const std::filesystem::path&)>;

// verify_quartus_qsf with the parser given, called at most once and only for a regular file.
[[nodiscard]] std::vector<std::string> verify_with_parser(const std::filesystem::path& qsf_path,
                                                          const VerifyOptions& options,
                                                          const Parser& parse);

// True when "global:<name>" is in `flat` with a value that is not all whitespace.
[[nodiscard]] bool nonempty(const kit::qsf::AssignmentLookup& flat, std::string_view name);

}  // namespace detail

}  // namespace sdk::engine::qsf_check

#pragma once
// Where a warning of the gate goes: the one rule for every stage that warns (a builtin link out
// of the SDK checkout, a dangling builtin link, a public exempt part the splice leaves out).

#include <string>
#include <string_view>
#include <vector>

namespace sdk::cli::zel_sync::detail {

// What a warning line on standard error begins with.
inline constexpr std::string_view WARNING_PREFIX = "zel_sync: warning: ";

// `warning` into `sink` when the caller collects the warnings (the options' `warnings`),
// otherwise at once on standard error as "zel_sync: warning: <warning>".
void warn(std::vector<std::string>* sink, std::string warning);

// Each of `warnings` on standard error, as warn() prints one.
void print_warnings(const std::vector<std::string>& warnings);

}  // namespace sdk::cli::zel_sync::detail

#pragma once
// The user's home directory, degrading to a root that never exists instead of failing.
//
// Default cache and configuration paths are worked out while kit modules load; in containers
// HOME may be unset and the user id may have no account, and one failure there would stop
// every start of the tool. Paths built under NONEXISTENT_HOME simply do not exist, which
// callers already treat as "nothing cached, nothing configured".
//
//     const std::filesystem::path cache = home_fallback() / ".cache" / "corvane";

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace sdk::engine::home_fallback {

// A compile-time text rather than a std::filesystem::path object, so that it is usable from
// any other module's start-up code whatever the order in which modules are initialised.
inline constexpr std::string_view NONEXISTENT_HOME = "/nonexistent-corvane-home";
static_assert(std::filesystem::path::preferred_separator == '/');

// HOME when it is set (even to ""), else the home directory of the current user id's account
// entry, with trailing "/" removed ("" becomes "/"); NONEXISTENT_HOME when neither exists.
// Asks again on every call. Throws std::system_error when the account database cannot be read
// (an I/O error, no file descriptors left): that is a failure, not a missing account.
[[nodiscard]] std::filesystem::path home_fallback();

namespace detail {

// "" -> "/", trailing "/" removed.
[[nodiscard]] std::string without_trailing_separators(std::string_view home);

}  // namespace detail

}  // namespace sdk::engine::home_fallback

/*
 * Tries HOME, then the account of the real user id, then a fixed path, keeping nothing between
 * calls.
 */
#include "sdk/engine/home_fallback.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/accounts.hpp"

namespace sdk::engine::home_fallback {
namespace detail {

std::string without_trailing_separators(std::string_view home) {
    const size_t last = home.find_last_not_of('/');
    // Reached for "" and for slashes alone, such as "///".
    if (last == std::string_view::npos) return "/";
    return std::string(home.substr(0, last + 1));
}

}  // namespace detail

std::filesystem::path home_fallback() {
    if (const char* home = std::getenv("HOME")) return detail::without_trailing_separators(home);
    // An empty HOME does not get here, because getenv returns null only for an unset variable.
    if (const auto home = support::account_home(::getuid())) {
        return detail::without_trailing_separators(*home);
    }
    return std::filesystem::path(NONEXISTENT_HOME);
}

}  // namespace sdk::engine::home_fallback

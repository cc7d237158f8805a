#include "sdk/engine/home_fallback.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/support/failures.hpp"

namespace sdk::engine::home_fallback {
namespace detail {

std::optional<std::string> account_home(uid_t uid) {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    constexpr size_t max_buffer = size_t{1} << 20;
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == 0) {
            if (found == nullptr) return std::nullopt;
            return std::string(found->pw_dir != nullptr ? found->pw_dir : "");
        }
        if (rc == EINTR) continue;
        if (rc == ERANGE && buffer.size() < max_buffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // These are what the C library reports for "no such user" in some configurations.
        if (rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) return std::nullopt;
        support::throw_os_error(rc,
                                "cannot read the account entry of user id " + std::to_string(uid));
    }
}

std::string without_trailing_separators(std::string_view home) {
    const size_t last = home.find_last_not_of('/');
    if (last == std::string_view::npos) return "/";
    return std::string(home.substr(0, last + 1));
}

}  // namespace detail

std::filesystem::path home_fallback() {
    if (const char* home = std::getenv("HOME")) return detail::without_trailing_separators(home);
    if (const auto home = detail::account_home(::getuid())) {
        return detail::without_trailing_separators(*home);
    }
    return std::filesystem::path(NONEXISTENT_HOME);
}

}  // namespace sdk::engine::home_fallback

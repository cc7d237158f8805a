#include "support/accounts.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/failures.hpp"

namespace support {
namespace {

// Calls `lookup(entry, buffer, size, result)` (getpwuid_r / getpwnam_r) with a buffer that
// grows until the entry fits.
template <class Lookup>
std::optional<std::string> home_of(const Lookup& lookup, const std::string& who) {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    constexpr size_t max_buffer = size_t{1} << 20;
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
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
        throw_os_error(rc, "cannot read the account entry of " + who);
    }
}

}  // namespace

std::optional<std::string> account_home(uid_t uid) {
    return home_of(
        [uid](passwd* e, char* b, size_t n, passwd** r) { return ::getpwuid_r(uid, e, b, n, r); },
        "user id " + std::to_string(uid));
}

std::optional<std::string> account_home(const std::string& name) {
    return home_of([&name](passwd* e, char* b, size_t n,
                           passwd** r) { return ::getpwnam_r(name.c_str(), e, b, n, r); },
                   "user '" + name + "'");
}

}  // namespace support

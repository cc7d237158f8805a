#pragma once
// Home directories from the account database (passwd).

#include <sys/types.h>

#include <optional>
#include <string>

namespace support {

// The home directory recorded for the account with user id `uid` (or name `name`), exactly as
// recorded (it may be empty); nothing when the database has no such account. Throws
// std::system_error when the database itself cannot be read (an I/O error, no descriptors
// left): that is a failure, not a missing account.
[[nodiscard]] std::optional<std::string> account_home(uid_t uid);
[[nodiscard]] std::optional<std::string> account_home(const std::string& name);

}  // namespace support

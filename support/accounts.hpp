#pragma once
// Home directories and user names from the account database (passwd).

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

// The name of the account with user id `uid`; nothing when the database has none (the same
// failures as account_home).
[[nodiscard]] std::optional<std::string> account_name(uid_t uid);

}  // namespace support

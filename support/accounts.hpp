#pragma once
// Home directories, user names and groups from the account databases (passwd, group).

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

// The name of the group with id `gid`; nothing when the group database has none (failures as
// above).
[[nodiscard]] std::optional<std::string> group_name(gid_t gid);

// True when `gid` is the private group of user `uid`, the group that systems with user private
// groups make for each new account: the user's primary group, named as the user, that lists no
// members, that is no other account's primary group (`useradd -g <user> ...` makes one share
// it) and whose id no other group has (`groupadd -o -g`, whose members would hold it too). Write
// permission for such a group gives nobody but its user anything. Reads both databases whole.
// (Failures as above.)
[[nodiscard]] bool is_private_group(gid_t gid, uid_t uid);

}  // namespace support

#pragma once
// Whether a configuration file may steer what the kit does (run hooks, choose files). It is
// judged on the file that was actually opened and on the way to it: every directory from "/"
// down to it, and every symbolic link followed on the way, as the file system has them. The
// file is used when it, each of those directories and each of those links can be changed only
// by the user running the program, root or the file's owner:
//
//   - each directory and link belongs to one of them;
//   - no one else may write the file or a directory: not every user (the write bit for
//     others), not a group (the group write bit, unless the group is the private group of the
//     entry's owner, which holds nobody else), and no user or group that an access ACL names;
//   - a directory that others may write is safe only with the sticky bit (as /tmp), where no
//     one but an entry's owner may rename or remove it, and only for an entry that belongs to
//     one of them; the file itself (or the link named as the configuration), found directly in
//     such a directory, must belong to the user or root, since anybody could have put it
//     there.
//
// A file that belongs to another user (neither the user running the program nor root) is used
// only in that user's own checkout, where the project root belongs to him too, or in a team's
// directory (below): copied into somebody else's tree with its owner kept, it would stay his to
// edit there.
//
// So a CI container's checkout owned by another user, or a colleague's checkout read as root,
// is used, and a file that somebody else could have planted, swapped on the way or keeps
// editing in your tree is not.
//
// A team's directory, written by a group or through an ACL by design, is trusted only when the
// user names it in the environment variable CVR_TRUSTED_DIRS (absolute paths separated by
// ":"): in a named directory and everything below it, group and ACL write and the ownership of
// directories count as the team's; write for every user still does not.

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

namespace kit::project_config {

inline constexpr std::string_view TRUSTED_DIRS_ENV = "CVR_TRUSTED_DIRS";

// Throws support::UntrustedFile when `file` (as found; `opened` is the status of the file that
// was read), read for the project whose root is `project_root`, is not to be used: "<file> is
// not used: <why>", naming the file, the directory or link that others can change, and who
// can. A walk that the file system refuses on the way is an operating-system failure. The walk
// holds a few descriptors, however deep the file lies.
void require_trusted(const std::filesystem::path& file, const struct stat& opened,
                     const std::filesystem::path& project_root);

}  // namespace kit::project_config

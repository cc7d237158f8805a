#include "kit/project_config/trust.hpp"

#include <unistd.h>

#include <string>

#include "support/accounts.hpp"
#include "support/failures.hpp"
#include "support/path_text.hpp"

namespace kit::project_config {
namespace {

bool trusted_owner(uid_t uid) { return uid == ::geteuid() || uid == 0; }

std::string owner_text(uid_t uid) {
    std::optional<std::string> name;
    try {
        name = support::account_name(uid);
    } catch (const std::system_error&) {
        // The number alone still says who it is not.
    }
    return (name ? *name + " " : std::string()) + "(uid " + std::to_string(uid) + ")";
}

}  // namespace

void require_trusted(const std::filesystem::path& file, const struct stat& opened) {
    uid_t owner = opened.st_uid;
    std::string what = "it belongs to ";
    struct stat entry {};
    if (::lstat(file.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
        !trusted_owner(entry.st_uid)) {
        owner = entry.st_uid;
        what = "it is a symbolic link that belongs to ";
    }
    if (trusted_owner(owner)) return;
    const std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
    struct stat dir_status {};
    if (::stat(dir.c_str(), &dir_status) != 0 || (dir_status.st_mode & S_IWOTH) == 0) return;
    throw support::UntrustedFile(
        support::path_text(file) + " is not used: " + what + owner_text(owner) +
        ", neither you nor root, and every user may write to " + support::path_text(dir));
}

}  // namespace kit::project_config

#include "support/accounts.hpp"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/failures.hpp"

namespace support {
namespace {

// Calls `lookup(entry, buffer, size, result)` (getpwuid_r / getpwnam_r) with a buffer that
// grows until the entry fits, and gives the entry's `field` (pw_dir, pw_name).
template <class Lookup>
std::optional<std::string> field_of(const Lookup& lookup, char* passwd::*field,
                                    const std::string& who) {
    // sysconf gives -1 when it knows no limit, hence the 1024 fallback. The value is only a
    // starting size, as an entry may be larger.
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    constexpr size_t max_buffer = size_t{1} << 20;
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        // These calls return the error number itself, so errno is not consulted.
        const int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (rc == 0) {
            // Success with a null result is the documented way to say that no entry matches.
            if (found == nullptr) return std::nullopt;
            const char* value = found->*field;
            // The field points into `buffer`, so it is copied before the buffer is destroyed. A
            // null field becomes empty text, which stays distinct from a missing account.
            return std::string(value != nullptr ? value : "");
        }
        if (rc == EINTR) continue;
        // From 1024 bytes, ten doublings reach the 1 MiB bound; a further ERANGE then falls
        // through to the throw.
        if (rc == ERANGE && buffer.size() < max_buffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // These are what the C library reports for "no such user" in some configurations.
        if (rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) return std::nullopt;
        throw_os_error(rc, "cannot read the account entry of " + who);
    }
}

// What the group database says of group `gid`: its name and whether it lists members; nothing
// when it has no such group.
struct GroupFacts {
    std::string name;
    bool lists_members = false;
};

std::optional<GroupFacts> group_of(gid_t gid) {
    const long hint = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    constexpr size_t max_buffer = size_t{1} << 24;  // a group may list many members
    for (;;) {
        group entry{};
        group* found = nullptr;
        const int rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == 0) {
            if (found == nullptr) return std::nullopt;
            // Member names are not copied: a non-null first element of the null-terminated list
            // already shows that there is one.
            return GroupFacts{found->gr_name != nullptr ? found->gr_name : "",
                              found->gr_mem != nullptr && found->gr_mem[0] != nullptr};
        }
        if (rc == EINTR) continue;
        if (rc == ERANGE && buffer.size() < max_buffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) return std::nullopt;
        throw_os_error(rc, "cannot read the entry of group id " + std::to_string(gid));
    }
}

// The primary group of user `uid`, if it has an entry.
std::optional<gid_t> primary_group(uid_t uid) {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == 0) {
            if (found == nullptr) return std::nullopt;
            // A plain number, so unlike the text fields it does not depend on the buffer.
            return found->pw_gid;
        }
        if (rc == EINTR) continue;
        if (rc == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM) return std::nullopt;
        throw_os_error(rc, "cannot read the account entry of user id " + std::to_string(uid));
    }
}

// Calls `visit` for every entry of a whole database (the accounts through getpwent_r, the
// groups through getgrent_r: `next`), with a buffer that grows until an entry fits, between
// `open` and `close` (setpwent/endpwent, setgrent/endgrent); `what` names the database in a
// failure.
template <class Entry, class Next, class Visit>
void for_each_entry(void (*open)(), void (*close)(), const Next& next, const Visit& visit,
                    const char* what) {
    std::vector<char> buffer(4096);
    constexpr size_t max_buffer = size_t{1} << 24;
    open();
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int rc = next(&entry, buffer.data(), buffer.size(), &found);
        if (rc == ENOENT || (rc == 0 && found == nullptr)) break;
        if (rc == ERANGE && buffer.size() < max_buffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0) {
            close();
            throw_os_error(rc, std::string("cannot read the ") + what);
        }
        visit(*found);
    }
    close();
}

// Whether an account other than `uid` has `gid` as its primary group, or a group other than
// the one named `name` has the id `gid`: either way the group's write permission reaches
// somebody else. Both databases are read whole, through the name service as login does.
bool shared_elsewhere(gid_t gid, uid_t uid, const std::string& name) {
    bool shared = false;
    for_each_entry<passwd>(
        ::setpwent, ::endpwent, ::getpwent_r,
        [&](const passwd& account) {
            if (account.pw_gid == gid && account.pw_uid != uid) shared = true;
        },
        "account database");
    if (shared) return true;
    for_each_entry<group>(
        ::setgrent, ::endgrent, ::getgrent_r,
        [&](const group& g) {
            if (g.gr_gid == gid && (g.gr_name == nullptr || name != g.gr_name ||
                                    (g.gr_mem != nullptr && g.gr_mem[0] != nullptr)))
                shared = true;
        },
        "group database");
    return shared;
}

}  // namespace

std::optional<std::string> group_name(gid_t gid) {
    std::optional<GroupFacts> g = group_of(gid);
    if (!g) return std::nullopt;
    return std::move(g->name);
}

bool is_private_group(gid_t gid, uid_t uid) {
    if (primary_group(uid) != gid) return false;
    const std::optional<GroupFacts> g = group_of(gid);
    if (!g || g->lists_members) return false;
    if (account_name(uid) != g->name) return false;
    return !shared_elsewhere(gid, uid, g->name);
}

std::optional<std::string> account_home(uid_t uid) {
    // The lambdas bind the key, so that lookups by id and by name present the same four-argument
    // call to field_of.
    return field_of(
        [uid](passwd* e, char* b, size_t n, passwd** r) { return ::getpwuid_r(uid, e, b, n, r); },
        &passwd::pw_dir, "user id " + std::to_string(uid));
}

std::optional<std::string> account_home(const std::string& name) {
    return field_of([&name](passwd* e, char* b, size_t n,
                            passwd** r) { return ::getpwnam_r(name.c_str(), e, b, n, r); },
                    &passwd::pw_dir, "user '" + name + "'");
}

std::optional<std::string> account_name(uid_t uid) {
    return field_of(
        [uid](passwd* e, char* b, size_t n, passwd** r) { return ::getpwuid_r(uid, e, b, n, r); },
        &passwd::pw_name, "user id " + std::to_string(uid));
}

}  // namespace support

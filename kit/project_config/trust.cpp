#include "kit/project_config/trust.hpp"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/yaml/shown.hpp"
#include "support/accounts.hpp"
#include "support/failures.hpp"
#include "support/fd.hpp"
#include "support/path_text.hpp"

namespace fs = std::filesystem;

namespace kit::project_config {
namespace {

// Symbolic links followed on the way, at most (the kernel's own limit).
constexpr int MAX_LINKS = 40;

// The number is given in every case and the name only when the lookup yields one, so a failing
// account database costs the name, not the message: "(uid 1002)" alone.
std::string owner_text(uid_t uid) {
    std::optional<std::string> name;
    try {
        name = support::account_name(uid);
    } catch (const std::system_error&) {
        // The number alone still says who it is.
    }
    return (name ? support::quote_path(*name) + " " : std::string()) + "(uid " +
           std::to_string(uid) + ")";
}

std::string group_text(gid_t gid) {
    std::optional<std::string> name;
    try {
        name = support::group_name(gid);
    } catch (const std::system_error&) {
    }
    return (name ? support::quote_path(*name) + " " : std::string()) + "(gid " +
           std::to_string(gid) + ")";
}

// Someone besides an entry's owner who may write it: "every user", "the group team (gid 1001)",
// "user m (uid 1002)" ... and how ("" or " through its ACL").
struct Writer {
    std::string who;
    std::string how;
    // False only for "every user": writer() tests that case before it looks at the team flag, so
    // naming the directory in the variable would not help and hint() must not suggest it.
    bool team_kind = false;  // a group or an ACL entry, which CVR_TRUSTED_DIRS may vouch for
};

// An access ACL as the kernel keeps it in the attribute system.posix_acl_access.
struct AclEntry {
    std::uint16_t tag = 0;
    std::uint16_t perm = 0;
    // Meaningful only in entries for a named user or group; the tag tells which of the two it is.
    std::uint32_t id = 0;
};
constexpr std::uint16_t ACL_USER = 0x02, ACL_GROUP_OBJ = 0x04, ACL_GROUP = 0x08, ACL_MASK = 0x10;
constexpr std::uint16_t ACL_WRITE = 0x02;

// The entries of the access ACL of the entry open as `fd` (at `text`); none when it has no ACL
// beyond its mode. Nothing when the ACL cannot be read.
std::optional<std::vector<AclEntry>> access_acl(int fd, const std::string& text) {
    char value[4096];
    const std::string proc = support::descriptor_path(fd);
    ssize_t n = ::getxattr(proc.c_str(), "system.posix_acl_access", value, sizeof value);
    if (n < 0 && errno != ENODATA && errno != ENOTSUP)
        n = ::lgetxattr(text.c_str(), "system.posix_acl_access", value, sizeof value);
    if (n < 0) {
        if (errno == ENODATA || errno == ENOTSUP) return std::vector<AclEntry>{};
        return std::nullopt;
    }
    std::vector<AclEntry> entries;
    constexpr size_t HEADER = 4, ENTRY = 8;
    for (size_t at = HEADER; at + ENTRY <= static_cast<size_t>(n); at += ENTRY) {
        AclEntry e;
        std::memcpy(&e.tag, value + at, 2);
        std::memcpy(&e.perm, value + at + 2, 2);
        std::memcpy(&e.id, value + at + 4, 4);
        entries.push_back(e);
    }
    return entries;
}

// The walk holds the directory it stands in and the entry it looks at, never one descriptor per
// level: what it knows of the directories above (identity, owner, writers) is kept as their
// status, and a ".." of a link's target is taken from the directory held and must lead to the
// very directory recorded above it, so however deep a project lies, the walk needs three
// descriptors at most.
class Walk {
  public:
    Walk(const fs::path& file, const struct stat& opened, const fs::path& project_root)
        : named_(support::path_text(support::absolute_lexical(file))),
          root_(support::path_text(support::absolute_lexical(project_root))),
          opened_(opened),
          self_(::geteuid()) {
        read_trusted_dirs();
    }

    void run() {
        std::deque<std::string> pending = components(named_);
        // ROOT_MARK stands after the project root's own components: when the walk reaches it,
        // every link among them has been followed and the directory held is the project root.
        if (named_.rfind(root_ == "/" ? root_ : root_ + "/", 0) == 0) {
            const auto at = static_cast<std::ptrdiff_t>(components(root_).size());
            if (at < static_cast<std::ptrdiff_t>(pending.size()))
                pending.insert(pending.begin() + at, std::string(ROOT_MARK));
        }
        open_root();
        int links = 0;
        while (!pending.empty()) {
            const std::string name = std::move(pending.front());
            pending.pop_front();
            if (name == ROOT_MARK) {
                root_owner_ = stack_.back().st.st_uid;
                continue;
            }
            if (name == ".") continue;
            if (name == "..") {
                leave();
                continue;
            }
            const Dir& dir = stack_.back();
            const std::string text = (dir.text == "/" ? "" : dir.text) + "/" + name;
            support::Fd fd(::openat(cur_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
                support::throw_os_error(
                    errno, "cannot check the way to " + shown(named_) + " at " + shown(text));
            const bool last = pending.empty();
            const bool team = dir.team || in_trusted_dir(st);
            if (S_ISLNK(st.st_mode)) {
                judge_entry(dir, st, text, team, last, true);
                if (++links > MAX_LINKS)
                    support::throw_os_error(ELOOP, "cannot check the way to " + shown(named_));
                const std::string target = link_target(fd.get(), text);
                std::deque<std::string> more = components(target);
                pending.insert(pending.begin(), more.begin(), more.end());
                if (!target.empty() && target[0] == '/') back_to_root();
                continue;
            }
            if (!last) {
                if (!S_ISDIR(st.st_mode))
                    support::throw_os_error(
                        ENOTDIR, "cannot check the way to " + shown(named_) + " at " + shown(text));
                judge_entry(dir, st, text, team, false, false);
                enter(std::move(fd), st, text, team);
                continue;
            }
            if (st.st_dev != opened_.st_dev || st.st_ino != opened_.st_ino)
                refuse("it was replaced while it was read");
            judge_entry(dir, st, text, team, true, false);
            if (const auto w = writer(fd.get(), st, text, team))
                refuse(w->who + " may write to " + subject(text) + w->how + hint(*w));
            judge_owner(st, text, team);
        }
    }

  private:
    struct Dir {
        struct stat st {};
        std::string text;
        bool team = false;
        std::optional<Writer> writer;  // others who may write it, besides its owner
    };

    // Empty names are dropped, so "/etc//a/" gives etc and a. When no slash is left, find returns
    // npos, which min turns into the end of the text.
    static std::deque<std::string> components(const std::string& path) {
        std::deque<std::string> out;
        size_t i = 0;
        while (i < path.size()) {
            const size_t j = std::min(path.find('/', i), path.size());
            if (j > i) out.emplace_back(path.substr(i, j - i));
            i = j + 1;
        }
        return out;
    }

    static std::string link_target(int fd, const std::string& text) {
        std::string buf(4096, '\0');
        // The empty path reads the link open as `fd` itself, not whatever now has its name. The
        // call does not report truncation, so a completely filled buffer is treated as too long.
        const ssize_t n = ::readlinkat(fd, "", buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size())
            support::throw_os_error(n < 0 ? errno : ENAMETOOLONG,
                                    "cannot read the symbolic link " + shown(text));
        buf.resize(static_cast<size_t>(n));
        return buf;
    }

    static std::string shown(const std::string& text) { return yaml::shown_file(text); }

    void read_trusted_dirs() {
        const char* value = std::getenv(std::string(TRUSTED_DIRS_ENV).c_str());
        if (value == nullptr) return;
        // Only absolute entries: an empty or relative one would trust wherever the program runs.
        for (const std::string& entry : split(value)) {
            struct stat st {};
            if (entry.empty() || entry[0] != '/' || ::stat(entry.c_str(), &st) != 0 ||
                !S_ISDIR(st.st_mode))
                continue;
            // Kept by device and inode, so the spelling of the path does not matter, nor do links
            // in it, which stat follows.
            trusted_dirs_.emplace_back(st.st_dev, st.st_ino);
        }
    }

    static std::vector<std::string> split(std::string_view list) {
        std::vector<std::string> out;
        size_t i = 0;
        // Unlike components(), this keeps empty parts: "/a:" gives "/a" and "", as i is then 3,
        // equal to the size. The caller skips them.
        while (i <= list.size()) {
            const size_t j = std::min(list.find(':', i), list.size());
            out.emplace_back(list.substr(i, j - i));
            i = j + 1;
        }
        return out;
    }

    [[nodiscard]] bool in_trusted_dir(const struct stat& st) const {
        if (!S_ISDIR(st.st_mode)) return false;
        for (const auto& [dev, ino] : trusted_dirs_) {
            if (dev == st.st_dev && ino == st.st_ino) return true;
        }
        return false;
    }

    [[nodiscard]] bool ours(uid_t uid) const { return uid == self_ || uid == 0; }
    // For the file itself this holds as long as its owner has not changed since it was opened.
    // That is why judge_entry asks for ours() when the file lies in a sticky directory.
    [[nodiscard]] bool trusted(uid_t uid) const { return ours(uid) || uid == opened_.st_uid; }

    static support::Fd open_dir(int at, const char* name, struct stat& st) {
        support::Fd fd(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid() && ::fstat(fd.get(), &st) != 0) fd = support::Fd();
        return fd;
    }

    static bool same(const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    void open_root() {
        struct stat st {};
        support::Fd fd = open_dir(AT_FDCWD, "/", st);
        if (!fd.valid())
            support::throw_os_error(errno, "cannot check the way to " + shown(named_) + " at /");
        if (!trusted(st.st_uid))
            refuse(shown("/") + " belongs to " + owner_text(st.st_uid) + NOT_TRUSTED);
        enter(std::move(fd), st, "/", in_trusted_dir(st));
    }

    // "/" again, for a link's absolute target: the one judged at the start.
    void back_to_root() {
        struct stat st {};
        support::Fd fd = open_dir(AT_FDCWD, "/", st);
        if (!fd.valid())
            support::throw_os_error(errno, "cannot check the way to " + shown(named_) + " at /");
        if (!same(st, stack_.front().st)) refuse(shown("/") + " changed while it was checked");
        stack_.resize(1);
        cur_ = std::move(fd);
    }

    // Up to the directory above the one held, which must be the one the walk came down through
    // (a directory moved meanwhile would lead elsewhere). At "/" a ".." stays there.
    void leave() {
        if (stack_.size() == 1) return;
        struct stat st {};
        support::Fd fd = open_dir(cur_.get(), "..", st);
        if (!fd.valid())
            support::throw_os_error(errno, "cannot check the way to " + shown(named_) + " at " +
                                               shown(stack_.back().text + "/.."));
        if (!same(st, stack_[stack_.size() - 2].st))
            refuse(shown(stack_.back().text) + " was moved while the way to it was checked");
        stack_.pop_back();
        cur_ = std::move(fd);
    }

    void enter(support::Fd fd, const struct stat& st, const std::string& text, bool team) {
        Dir dir;
        dir.writer = writer(fd.get(), st, text, team);
        dir.st = st;
        dir.text = text;
        dir.team = team;
        stack_.push_back(std::move(dir));
        cur_ = std::move(fd);
    }

    // Others than its owner who may write the entry `st` (open as `fd`, at `text`).
    [[nodiscard]] std::optional<Writer> writer(int fd, const struct stat& st,
                                               const std::string& text, bool team) const {
        if ((st.st_mode & S_IWOTH) != 0) return Writer{"every user", "", false};
        if (team || (st.st_mode & S_IWGRP) == 0) return std::nullopt;
        // With an ACL the group bits are its mask, the most that a named user or group and the
        // owning group may have.
        const std::optional<std::vector<AclEntry>> acl = access_acl(fd, text);
        if (!acl) return Writer{"the group " + group_text(st.st_gid), "", true};
        std::uint16_t mask = 0x07;
        for (const AclEntry& e : *acl) {
            if (e.tag == ACL_MASK) mask = e.perm;
        }
        bool group_writes = acl->empty();
        for (const AclEntry& e : *acl) {
            if ((e.perm & mask & ACL_WRITE) == 0) continue;
            if (e.tag == ACL_USER && !ours(e.id) && e.id != st.st_uid)
                return Writer{"user " + owner_text(e.id), " through its ACL", true};
            if (e.tag == ACL_GROUP)
                return Writer{"the group " + group_text(e.id), " through its ACL", true};
            if (e.tag == ACL_GROUP_OBJ) group_writes = true;
        }
        if (group_writes && !private_group(st.st_gid, st.st_uid))
            return Writer{"the group " + group_text(st.st_gid), "", true};
        return std::nullopt;
    }

    // support::is_private_group, asked once for each group and owner: a checkout made under
    // umask 002 has the same group on every level, and the answer reads both databases whole.
    [[nodiscard]] bool private_group(gid_t gid, uid_t uid) const {
        const auto key = std::make_pair(gid, uid);
        for (const auto& [k, answer] : private_groups_) {
            if (k == key) return answer;
        }
        const bool answer = support::is_private_group(gid, uid);
        private_groups_.emplace_back(key, answer);
        return answer;
    }

    // The file itself when it belongs to another user: it is used in that user's own checkout
    // (the project root belongs to him too) or in a team's directory, never in a tree of yours
    // or of a third user, where he would keep changing what your run does (a file copied in
    // with its owner kept).
    void judge_owner(const struct stat& st, const std::string& text, bool team) const {
        if (ours(st.st_uid) || team) return;
        if (root_owner_ == st.st_uid) return;
        const std::string owner =
            owner_clause(text, st, text == named_, true, false) + ", neither you nor root, and ";
        const std::string where = root_owner_ ? "the project root " + shown(root_) +
                                                    " belongs to " + owner_text(*root_owner_)
                                              : "it lies outside the project root " + shown(root_);
        refuse(owner + where + " (another user's file is used in his own checkout, or where " +
               std::string(TRUSTED_DIRS_ENV) + " names its directory)");
    }

    // The entry `st` at `text` in `dir`: its owner, and the directory's writers. `last` marks the
    // file itself, or a link named as the file.
    void judge_entry(const Dir& dir, const struct stat& st, const std::string& text, bool team,
                     bool last, bool link) const {
        const bool named = last && text == named_;
        if (dir.writer) {
            const Writer& w = *dir.writer;
            const std::string open = w.who + " may write to " + shown(dir.text) + w.how;
            // Without the sticky bit these writers can rename or replace the entry whoever owns
            // it, so its owner is not even looked at.
            if ((dir.st.st_mode & S_ISVTX) == 0) refuse(open + ", on the way to it" + hint(w));
            // Sticky: only the owner may take the entry away; anybody may have put it there.
            if (last && !ours(st.st_uid))
                refuse(owner_clause(text, st, named, last, link) + ", neither you nor root, and " +
                       open + hint(w));
            // Looser than the test above, for directories and links on the way: /tmp/work owned by
            // user 1002 passes when the file belongs to 1002 too, while a file of 1002 directly in
            // /tmp has already been refused.
            if (!trusted(st.st_uid))
                refuse(owner_clause(text, st, named, last, link) + NOT_TRUSTED + ", and " + open +
                       hint(w));
            return;
        }
        if (!team && !trusted(st.st_uid))
            refuse(owner_clause(text, st, named, last, link) + NOT_TRUSTED);
    }

    // "it belongs to X", "it is a symbolic link that belongs to X", "it leads to F, which belongs
    // to X", "D belongs to X".
    [[nodiscard]] std::string owner_clause(const std::string& text, const struct stat& st,
                                           bool named, bool last, bool link) const {
        std::string noun;
        if (named)
            noun = link ? "it is a symbolic link that" : "it";
        else if (last && !link)
            noun = "it leads to " + shown(text) + ", which";
        else
            noun = shown(text) + (link ? ", a symbolic link," : "");
        return noun + " belongs to " + owner_text(st.st_uid);
    }

    [[nodiscard]] std::string subject(const std::string& text) const {
        return text == named_ ? "it" : shown(text);
    }

    static std::string hint(const Writer& w) {
        if (!w.team_kind) return "";
        return " (a team's directory is trusted when " + std::string(TRUSTED_DIRS_ENV) +
               " names it)";
    }

    [[noreturn]] void refuse(const std::string& why) const {
        throw support::UntrustedFile(shown(named_) + " is not used: " + why);
    }

    static constexpr const char* NOT_TRUSTED = ", neither you, root nor the file's owner";
    // No component is empty, so the empty text can mark a place among them.
    static constexpr std::string_view ROOT_MARK = "";

    std::string named_;
    std::string root_;
    struct stat opened_;
    uid_t self_;
    std::vector<std::pair<dev_t, ino_t>> trusted_dirs_;
    std::vector<Dir> stack_;  // "/" down to the directory held
    support::Fd cur_;         // the directory held, stack_.back()
    std::optional<uid_t> root_owner_;
    mutable std::vector<std::pair<std::pair<gid_t, uid_t>, bool>> private_groups_;
};

}  // namespace

void require_trusted(const fs::path& file, const struct stat& opened,
                     const fs::path& project_root) {
    Walk(file, opened, project_root).run();
}

}  // namespace kit::project_config

#include "sdk/generators/bridge/bridge_runner_cfg.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "kit/components.hpp"
#include "support/failures.hpp"
#include "support/files.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"

namespace sdk::generators::bridge::bridge_runner_cfg {

void configure() {
    std::vector<std::string>& path = kit::components::search_path();
    std::string own = detail::own_directory();
    // Repeated calls add nothing, and an entry already further back keeps its place.
    if (std::find(path.begin(), path.end(), own) != path.end()) return;
    path.insert(path.begin(), std::move(own));
}

namespace detail {

namespace {

// The kernel writes a newline in a mapped file's name as \012 (and a backslash as it is).
std::string unescape_maps_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 4, "\\012") == 0) {
            out.push_back('\n');
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

std::optional<std::uintptr_t> parse_hex(std::string_view text) {
    if (text.empty() || text.size() > 2 * sizeof(std::uintptr_t)) return std::nullopt;
    std::uintptr_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uintptr_t>(digit);
    }
    return value;
}

}  // namespace

std::optional<std::string> mapped_file_of(std::string_view maps, std::uintptr_t address) {
    size_t start = 0;
    while (start < maps.size()) {
        size_t end = maps.find('\n', start);
        if (end == std::string_view::npos) end = maps.size();
        const std::string_view line = maps.substr(start, end - start);
        start = end + 1;
        // start-end perms offset dev inode [name]; the name is the rest of the line after the
        // blanks that follow the inode, and may itself hold blanks.
        const size_t dash = line.find('-');
        const size_t space = line.find(' ');
        if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) {
            continue;
        }
        const auto low = parse_hex(line.substr(0, dash));
        const auto high = parse_hex(line.substr(dash + 1, space - dash - 1));
        if (!low || !high || address < *low || address >= *high) continue;
        size_t at = space;
        for (int field = 0; field < 4 && at != std::string_view::npos; ++field) {
            at = line.find_first_not_of(' ', at);
            if (at != std::string_view::npos) at = line.find(' ', at);
        }
        if (at == std::string_view::npos) return std::nullopt;
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) return std::nullopt;
        return unescape_maps_name(line.substr(at));
    }
    return std::nullopt;
}

std::string own_directory() {
    // Where the kernel mapped this very code: its mapping names the file as it is now, whatever
    // name (relative, through a link) the loader was given and wherever the process has moved
    // since.
    const auto address = reinterpret_cast<std::uintptr_t>(reinterpret_cast<void*>(&configure));
    const std::string maps = support::read_regular_file(
        "/proc/self/maps", {},
        {.bytes = support::MAX_TEXT_FILE_BYTES, .kind = "the process's memory map"});
    const std::optional<std::string> file = mapped_file_of(maps, address);
    if (!file || file->empty() || file->front() != '/') {
        support::throw_os_error(ENOENT, "cannot tell which file holds the runner configuration");
    }
    static constexpr std::string_view deleted = " (deleted)";
    if (file->ends_with(deleted) && !std::filesystem::exists(*file)) {
        support::throw_os_error(ENOENT, "the file that holds the runner configuration is gone: " +
                                            support::quote_path(support::path_text(
                                                file->substr(0, file->size() - deleted.size()))));
    }
    return support::path_text(std::filesystem::path(*file).parent_path());
}

}  // namespace detail

}  // namespace sdk::generators::bridge::bridge_runner_cfg

#include "sdk/cli/zel_sync/mounts.hpp"

#include <sys/vfs.h>

#include <charconv>
#include <fstream>
#include <string>
#include <utility>

namespace sdk::cli::zel_sync::detail {
namespace {

constexpr long OVERLAY_MAGIC = 0x794c7630;

// Undoes the kernel's octal escapes ("\040" for a space, "\134" for a backslash ...).
std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto octal = [&](size_t k) { return text[k] >= '0' && text[k] <= '7'; };
        if (text[i] == '\\' && i + 3 < text.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            out.push_back(static_cast<char>(((text[i + 1] - '0') << 6) |
                                            ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// The fields of a mountinfo line that are separated by single spaces.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const size_t space = line.find(' ');
        fields.push_back(line.substr(0, space));
        if (space == std::string_view::npos) break;
        line.remove_prefix(space + 1);
    }
    return fields;
}

// Splits a "lowerdir" list, as the mount was given it, into its layers: the kernel shows that
// text with its octal escapes, and in it a backslash takes the next character as it is ("\:"
// a colon inside a name, "\\" a backslash) while a colon separates layers ("::" before the
// data-only ones).
void add_lower_layers(std::string_view shown, std::vector<std::string>& out) {
    const std::string list = unescaped(shown);
    std::string layer;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '\\' && i + 1 < list.size()) {
            layer.push_back(list[++i]);
        } else if (list[i] == ':') {
            if (!layer.empty()) out.push_back(std::move(layer));
            layer.clear();
        } else {
            layer.push_back(list[i]);
        }
    }
    if (!layer.empty()) out.push_back(std::move(layer));
}

}  // namespace

bool on_overlay(int fd) noexcept {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == OVERLAY_MAGIC;
}

std::vector<std::string> layers_in_options(std::string_view super_options) {
    std::vector<std::string> layers;
    while (!super_options.empty()) {
        const size_t comma = super_options.find(',');
        const std::string_view option = super_options.substr(0, comma);
        const size_t eq = option.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = option.substr(0, eq), value = option.substr(eq + 1);
            if (key == "lowerdir") {
                add_lower_layers(value, layers);
            } else if (key == "lowerdir+" || key == "datadir+" || key == "upperdir" ||
                       key == "workdir") {
                // One directory each, its name as it is.
                layers.push_back(unescaped(value));
            }
        }
        if (comma == std::string_view::npos) break;
        super_options.remove_prefix(comma + 1);
    }
    return layers;
}

std::optional<std::vector<std::string>> overlay_layers(std::uint64_t mount_id) {
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return std::nullopt;
    for (std::string line; std::getline(table, line);) {
        const std::vector<std::string_view> fields = fields_of(line);
        std::uint64_t id = 0;
        if (fields.empty() ||
            std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), id).ec !=
                std::errc() ||
            id != mount_id) {
            continue;
        }
        // After the optional fields, a lone "-": then the type, the source, the options.
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        if (dash + 3 >= fields.size() || fields[dash + 1] != "overlay") return std::nullopt;
        return layers_in_options(fields[dash + 3]);
    }
    return std::nullopt;
}

}  // namespace sdk::cli::zel_sync::detail

/*
 * Checks, splits, joins and orders "/"-separated paths purely as text, never asking the file
 * system, so links go unnoticed here. The splits return views into the caller's text, which must
 * outlive them; the joins return new strings.
 */
#include "sdk/cli/zel_sync/relpath.hpp"

#include <algorithm>

namespace sdk::cli::zel_sync::detail {

bool bad_component(std::string_view component) noexcept {
    return component.empty() || component == "." || component == "..";
}

bool stays_beneath(std::string_view rel) noexcept {
    // An empty path names the root itself and passes, while an empty component does not: "/a",
    // "a//b" and "a/" all fail below.
    if (rel.empty()) return true;
    while (true) {
        const size_t slash = rel.find('/');
        if (bad_component(rel.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        rel.remove_prefix(slash + 1);
    }
}

SplitPath split(std::string_view rel) noexcept {
    const size_t slash = rel.rfind('/');
    // "a" and "/a" both give an empty directory; a caller with absolute paths must tell them
    // apart.
    if (slash == std::string_view::npos) return {{}, rel};
    return {rel.substr(0, slash), rel.substr(slash + 1)};
}

HeadPath split_first(std::string_view rel) noexcept {
    const size_t slash = rel.find('/');
    if (slash == std::string_view::npos) return {rel, {}};
    return {rel.substr(0, slash), rel.substr(slash + 1)};
}

bool within(std::string_view path, std::string_view dir) noexcept {
    if (dir.empty()) return true;
    // The size test guards the index, and the "/" test keeps "ab/c" out of "a".
    return path.starts_with(dir) && (path.size() == dir.size() || path[dir.size()] == '/');
}

std::string child(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty()) out.push_back('/');
    out.append(name);
    return out;
}

std::string join(std::string_view root_text, std::string_view rel) {
    std::string out(root_text);
    if (rel.empty()) return out;
    // A root of "/" gives "/a", not "//a".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(rel);
    return out;
}

// "/" sorts before any other byte, so a directory's contents stay together: "a/b" precedes "a-b",
// although "-" is the smaller byte.
bool rel_path_less(std::string_view a, std::string_view b) noexcept {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca == cb) continue;
        if (ca == '/') return true;
        if (cb == '/') return false;
        return ca < cb;
    }
    return a.size() < b.size();
}

}  // namespace sdk::cli::zel_sync::detail

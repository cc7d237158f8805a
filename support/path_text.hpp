#pragma once
// How paths are printed, and their lexical forms.
//
// The path text of a path: components joined by "/"; runs of separators become one, except
// that exactly two leading separators stay two; "." components are dropped and ".." kept; no
// trailing separator; the empty path is ".".

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

[[nodiscard]] std::string path_text(std::string_view raw);
[[nodiscard]] std::string path_text(const std::filesystem::path& p);
[[nodiscard]] inline std::string path_text(const std::string& raw) {
    return path_text(std::string_view(raw));
}
[[nodiscard]] inline std::string path_text(const char* raw) {
    return path_text(std::string_view(raw));
}

// Lexical absolutisation: a relative path is joined to the current working directory, then
// "." components and repeated separators are removed and each ".." removes the component
// before it (".." at the root stays at the root). No trailing separator; symbolic links are not
// resolved. Throws std::filesystem::filesystem_error when the working directory is unknown.
[[nodiscard]] std::filesystem::path absolute_lexical(const std::filesystem::path& p);

// The lexical part of absolute_lexical without the working directory: "." and repeated
// separators removed, ".." removing its predecessor where there is one (leading ".." of a
// relative path stay), no trailing separator, "." for an empty result.
[[nodiscard]] std::filesystem::path normalize_lexical(const std::filesystem::path& p);

}  // namespace support

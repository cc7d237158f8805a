#pragma once
// Root-relative paths as the gate works with them: components joined by "/", the empty text for
// the root itself, no leading or trailing "/". Every stage takes them apart and puts them
// together here, so that what may step out of a tree is judged in one place.

#include <string>
#include <string_view>

namespace sdk::cli::zel_sync::detail {

// A component that could step out of a tree or name nothing: empty, "." or "..".
[[nodiscard]] bool bad_component(std::string_view component) noexcept;

// True when every component of `rel` is a real name (the empty path, the root, is fine).
[[nodiscard]] bool stays_beneath(std::string_view rel) noexcept;

// The directory part and the last component of `rel`: "a/b/c" -> {"a/b", "c"}, "c" -> {"", "c"}.
struct SplitPath {
    std::string_view dir;
    std::string_view name;
};
[[nodiscard]] SplitPath split(std::string_view rel) noexcept;

// The first component of `rel` and the rest after it: "a/b/c" -> {"a", "b/c"}, "c" -> {"c", ""}.
struct HeadPath {
    std::string_view first;
    std::string_view rest;
};
[[nodiscard]] HeadPath split_first(std::string_view rel) noexcept;

// The directory part of `rel` ("" for a name at the root).
[[nodiscard]] inline std::string_view parent(std::string_view rel) noexcept {
    return split(rel).dir;
}

// True when `path` is `dir` or lies below it; everything lies below the root "".
[[nodiscard]] bool within(std::string_view path, std::string_view dir) noexcept;

// The path of `name` in the directory `dir`: "a" + "b" -> "a/b", "" + "b" -> "b".
[[nodiscard]] std::string child(std::string_view dir, std::string_view name);

// `root_text` and `rel` as one path text: "/w/pub" + "hdl/a.sv" -> "/w/pub/hdl/a.sv"; the root
// text alone for the empty `rel`; no doubled "/" after a root text that ends in one ("/").
[[nodiscard]] std::string join(std::string_view root_text, std::string_view rel);

// Path order: component by component, each by unsigned byte value, a path before the paths
// below it ("a/x" < "a-b/x", "a" < "a/b"). Since no component holds "/", this is byte order
// with "/" ranked below every other byte.
[[nodiscard]] bool rel_path_less(std::string_view a, std::string_view b) noexcept;

}  // namespace sdk::cli::zel_sync::detail

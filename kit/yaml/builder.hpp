#pragma once
// The reader's inside: the document tree built from libfyaml's events, with the checks of
// document.hpp on the way. Internal to kit/yaml.

#include <filesystem>
#include <string_view>

#include "kit/yaml/document.hpp"

namespace kit::yaml::detail {

// parse() of document.hpp.
[[nodiscard]] NodePtr build(std::string_view bytes, const std::filesystem::path& file);

}  // namespace kit::yaml::detail

#pragma once
// The core-schema typing of YAML scalars in the kit's configuration: a plain scalar is null
// (`~`, `null`, empty), a boolean (`true`, `false`, in lower, Capital or UPPER case), an integer
// (decimal, `0x` hex, `0o` octal, within 64 bits), a float (decimal with a point or exponent,
// `.inf`, `.nan`) or else text; a quoted, block or `!!str` scalar is always text.

#include <filesystem>

#include "kit/project_config/value.hpp"
#include "kit/yaml/document.hpp"

namespace kit::project_config {

// The value of scalar `node` of `file`; a yaml::ParseError for a number out of range.
[[nodiscard]] Value typed_scalar(const yaml::Node& node, const std::filesystem::path& file);

}  // namespace kit::project_config

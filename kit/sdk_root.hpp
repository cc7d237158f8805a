#pragma once
// The kit's SDK-root resolver: where the SDK checkout that a program runs in has its root.

#include <filesystem>
#include <optional>

namespace kit {

// The environment variable that names the SDK checkout root explicitly.
inline constexpr const char* SDK_ROOT_ENV = "CVR_SDK_ROOT";

// $CVR_SDK_ROOT when set and not empty (made absolute lexically, not checked further);
// otherwise the nearest of the working directory and its ancestors that holds the kit's
// package tree, recognised by a directory `sdk/cli` (every SDK checkout has its command-line
// package there); none when there is none. Reads the environment and the file system on every
// call. Throws std::filesystem::filesystem_error when the working directory is gone.
[[nodiscard]] std::optional<std::filesystem::path> resolve_sdk_root();

}  // namespace kit

#pragma once
// The old location of the register-bank binary-to-hex generator.
//
// The generator moved into the core package (corvane_core::generators::regbank::image_hex).
// This header keeps code written against the old location compiling and linking unchanged:
// every name of the core module is reachable here and is the core module's own entity (the
// same function, the same object, the same type), and detail::mod names the core module
// itself. Nothing may be defined here: a name added to the core module is reachable here
// without a change, because the names are taken wholesale rather than listed.

#include "kit/corvane_core/generators/regbank/image_hex.hpp"

namespace sdk::generators::regbank::image_hex {

using namespace ::corvane_core::generators::regbank::image_hex;

namespace detail {

using namespace ::corvane_core::generators::regbank::image_hex::detail;

// The core module itself.
namespace mod = ::corvane_core::generators::regbank::image_hex;

}  // namespace detail

}  // namespace sdk::generators::regbank::image_hex

#pragma once
// The bridge test package's component, which its initialiser (package_init.cpp) provides as a
// plug-in: the package's name.
#include <functional>
#include <string>
#include <string_view>

#include "kit/components.hpp"

namespace sdk::generators::bridge {

struct Package {
    static constexpr std::string_view NAME = "bridge";
    std::function<std::string()> package;

    void require_members() const { kit::components::require(package, "package", NAME); }
};

}  // namespace sdk::generators::bridge

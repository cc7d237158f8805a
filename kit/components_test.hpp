#pragma once
// The interface that the test plug-in (components_test_plugin.cpp) fills. A test header: not
// installed.
#include <functional>
#include <string>
#include <string_view>

#include "kit/components.hpp"

namespace kit::components::test {

struct Greeter {
    static constexpr std::string_view NAME = "greeter";
    std::function<std::string()> greeting;
    std::function<int(int, int)> add;

    void require_members() const {
        require(greeting, "greeting", NAME);
        require(add, "add", NAME);
    }
};

}  // namespace kit::components::test

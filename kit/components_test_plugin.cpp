// A tiny plug-in for the component tests: provides a text and a function, or (built with
// NO_PROVIDER) is a shared object that lacks the provider entry point.
#include <functional>
#include <string>

#include "kit/components.hpp"

#ifndef NO_PROVIDER
extern "C" void kit_component_provide(kit::components::Component& component) {
    component.set<std::string>("greeting", "hello from " + component.name());
    component.set<std::function<int(int, int)>>("add", [](int a, int b) { return a + b; });
}
#else
extern "C" int kit_component_unrelated() { return 0; }
#endif

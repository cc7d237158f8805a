// A tiny plug-in for the component tests: fills the Greeter interface, or (built with
// NO_PROVIDER) is a shared object that lacks the provider entry point.
#include "kit/components_test.hpp"

#ifndef NO_PROVIDER
extern "C" void kit_component_provide(kit::components::test::Greeter& component) {
    component.greeting = [] {
        return "hello from " + std::string(kit::components::test::Greeter::NAME);
    };
    component.add = [](int a, int b) { return a + b; };
}
#else
extern "C" int kit_component_unrelated() { return 0; }
#endif

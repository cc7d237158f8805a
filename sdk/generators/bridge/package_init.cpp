// The bridge test package's initialiser: provides the package's plug-in component, which the
// bridge tests load through the component search path.
#include "sdk/generators/bridge/package_test.hpp"

extern "C" void kit_component_provide(sdk::generators::bridge::Package& component) {
    component.package = [] { return std::string("bridge"); };
}

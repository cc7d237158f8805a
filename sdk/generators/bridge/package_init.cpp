// The bridge test package's initialiser: provides the package's plug-in component, which the
// bridge tests load through the component search path.
#include <string>

#include "kit/components.hpp"

extern "C" void kit_component_provide(kit::components::Component& component) {
    component.set("package", std::string("bridge"));
}

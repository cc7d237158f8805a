// The project-configuration loader as a plug-in: programs that do not link the loader (the
// memory-map locator, which must stay small and start fast) find it as
// <kit package root>/project_config.so along the component search path.
#include "kit/project_config/project_config.hpp"

extern "C" __attribute__((visibility("default"))) void kit_component_provide(
    kit::project_config::Loader& component) {
    component = kit::project_config::loader();
}

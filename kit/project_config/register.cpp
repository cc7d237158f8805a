// The loader as a component; kept apart from the loader so that the plug-in, which links the
// loader, does not pull in the component registry.
#include <memory>

#include "kit/components.hpp"
#include "kit/project_config/project_config.hpp"

namespace kit::project_config {

void register_component() { components::provide(loader()); }

}  // namespace kit::project_config

// Registration of the loader as a built-in component; kept apart from the loader so that the
// plug-in, which links the loader, does not pull in the component registry.
#include <memory>
#include <string>

#include "kit/components.hpp"
#include "kit/project_config/project_config.hpp"

namespace kit::project_config {

void register_component() {
    components::Component component{std::string(COMPONENT_NAME)};
    component.set<Loader>(std::string(LOADER_MEMBER), [] {
        return std::make_shared<const ProjectConfig>(load_project_config());
    });
    components::register_builtin(std::move(component));
}

}  // namespace kit::project_config

// A stand-in for the project-configuration loader plug-in, for the locator's black-box tests.
// STANDIN_LOADER chooses what the loader does: "null" (returns no configuration), "no_member"
// (the plug-in provides no loader), "text:<value>" (memory_map is that text), or the failure
// kind to throw: value_error, missing_key, wrong_type, missing_member, os_error, not_found,
// component_unavailable, other.
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "kit/project_config/project_config.hpp"
#include "support/failures.hpp"

namespace {

using kit::project_config::Mapping;
using kit::project_config::ProjectConfig;

std::shared_ptr<const ProjectConfig> stand_in(const std::string& mode) {
    namespace s = support;
    if (mode == "null") return nullptr;
    if (mode.rfind("text:", 0) == 0) {
        Mapping m;
        m.set("memory_map", mode.substr(5));
        return std::make_shared<const ProjectConfig>("/", m);
    }
    if (mode == "value_error") throw s::ValueError("stand-in value failure");
    if (mode == "missing_key") throw s::MissingKey("stand-in missing key");
    if (mode == "wrong_type") throw s::WrongType("stand-in wrong type");
    if (mode == "missing_member") throw s::MissingMember("stand-in missing member");
    if (mode == "os_error")
        throw std::system_error(EACCES, std::generic_category(), "stand-in permission denied");
    if (mode == "not_found") throw s::FileNotFound("stand-in no project.yml");
    if (mode == "component_unavailable")
        throw s::ComponentUnavailable("stand-in component unavailable");
    throw std::logic_error("stand-in failure of another kind: " + mode);
}

}  // namespace

extern "C" void kit_component_provide(kit::project_config::Loader& component) {
    const char* env = std::getenv("STANDIN_LOADER");
    const std::string mode = env ? env : "";
    if (mode == "no_member") return;
    component.load_project_config = [mode] { return stand_in(mode); };
}

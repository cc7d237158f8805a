#include "kit/components.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <memory>

namespace kit::components {
namespace {

using Provider = void (*)(Component&);

struct Registry {
    std::map<std::string, Component, std::less<>> builtin;
    // Plug-ins stay loaded for the life of the process: their members point into them.
    std::map<std::string, std::unique_ptr<Component>, std::less<>> plugins;
};

Registry& registry() {
    static Registry r;
    return r;
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string>& search_path() {
    static std::vector<std::string> path;
    return path;
}

void register_builtin(Component component) {
    auto& r = registry();
    std::string key = component.name();
    r.builtin.insert_or_assign(std::move(key), std::move(component));
}

void withdraw(std::string_view name) {
    auto& r = registry();
    if (const auto it = r.builtin.find(name); it != r.builtin.end()) r.builtin.erase(it);
}

const Component& load(std::string_view name) {
    auto& r = registry();
    if (const auto it = r.builtin.find(name); it != r.builtin.end()) return it->second;
    if (const auto it = r.plugins.find(name); it != r.plugins.end()) return *it->second;

    for (const std::string& dir : search_path()) {
        const std::string file =
            (dir.empty() ? std::string(".") : dir) + "/" + std::string(name) + ".so";
        if (!is_regular_file(file)) continue;
        void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            throw support::ComponentUnavailable("cannot load component '" + std::string(name) +
                                                     "' from " + file + ": " + (why ? why : "?"));
        }
        auto provide = reinterpret_cast<Provider>(::dlsym(handle, "kit_component_provide"));
        if (provide == nullptr) {
            ::dlclose(handle);
            throw support::ComponentUnavailable("component plug-in " + file +
                                                     " has no kit_component_provide");
        }
        auto component = std::make_unique<Component>(std::string(name));
        provide(*component);
        const Component& loaded = *component;
        r.plugins.emplace(std::string(name), std::move(component));
        return loaded;
    }
    throw support::ComponentUnavailable("no module named '" + std::string(name) + "'");
}

}  // namespace kit::components

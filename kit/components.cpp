#include "kit/components.hpp"

#include <dlfcn.h>

#include <map>

#include "support/failures.hpp"
#include "support/files.hpp"
#include "support/quote.hpp"

namespace kit::components {

std::vector<std::string>& search_path() {
    static std::vector<std::string> path;
    return path;
}

namespace detail {

Slot& slot(std::string_view name) {
    // Map nodes stay where they are, so a component that load() handed out stays valid until
    // it is provided anew or withdrawn.
    static std::map<std::string, Slot, std::less<>> slots;
    auto it = slots.find(name);
    if (it == slots.end()) it = slots.emplace(std::string(name), Slot{}).first;
    return it->second;
}

void* plugin_provider(std::string_view name) {
    for (const std::string& dir : search_path()) {
        const std::string file =
            (dir.empty() ? std::string(".") : dir) + "/" + std::string(name) + ".so";
        if (!support::is_regular_file(file)) continue;
        // The plug-in stays loaded for the life of the process: its members point into it.
        void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            // The loader's message repeats the file's name, and either may hold any byte a
            // directory name can: both are shown through the one quoting.
            throw support::ComponentUnavailable("cannot load component '" + std::string(name) +
                                                "' from " + support::quote_path(file) + ": " +
                                                support::quote_text(why ? why : "?"));
        }
        void* provide = ::dlsym(handle, "kit_component_provide");
        if (provide == nullptr) {
            ::dlclose(handle);
            throw support::ComponentUnavailable("component plug-in " + support::quote_path(file) +
                                                " has no kit_component_provide");
        }
        return provide;
    }
    throw support::ComponentUnavailable("no module named '" + std::string(name) + "'");
}

}  // namespace detail

}  // namespace kit::components

/*
 * Puts the directory of the binary object that contains this code at the front of the component
 * search path. The directory comes from the dynamic linker's record of the object holding
 * configure, whether a shared library or the main program.
 */
#include "sdk/generators/bridge/bridge_runner_cfg.hpp"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "kit/components.hpp"
#include "support/failures.hpp"
#include "support/path_text.hpp"

namespace sdk::generators::bridge::bridge_runner_cfg {

void configure() {
    std::vector<std::string>& path = kit::components::search_path();
    std::string own = detail::own_directory();
    // Repeated calls add nothing, and an entry already further back keeps its place.
    if (std::find(path.begin(), path.end(), own) != path.end()) return;
    path.insert(path.begin(), std::move(own));
}

namespace detail {

std::string own_directory() {
    Dl_info info{};
    link_map* object = nullptr;
    // The address of configure serves only to identify its object; a zero result means that no
    // object matched.
    if (::dladdr1(reinterpret_cast<void*>(&configure), &info, reinterpret_cast<void**>(&object),
                  RTLD_DL_LINKMAP) == 0 ||
        object == nullptr) {
        support::throw_os_error(ENOENT, "cannot tell which object holds the runner configuration");
    }
    // The main program has no name in the link map; the kernel knows its file.
    std::filesystem::path file = object->l_name[0] != '\0'
                                     ? std::filesystem::path(object->l_name)
                                     : std::filesystem::read_symlink("/proc/self/exe");
    return support::path_text(support::absolute_lexical(file).parent_path());
}

}  // namespace detail

}  // namespace sdk::generators::bridge::bridge_runner_cfg

#pragma once
// Kit components and the search path they are loaded from.
//
// A component is a typed interface: a struct whose members are its functions, declared in the
// header of the kit module that offers it, with the one name it is known by and the check of
// its members:
//
//     struct Paths {
//         static constexpr std::string_view NAME = "memory_map.paths";
//         PathResolver resolve_memory_map_yml;
//         PathResolver resolve_gen_dir;
//         void require_members() const {
//             components::require(resolve_memory_map_yml, "resolve_memory_map_yml", NAME);
//             components::require(resolve_gen_dir, "resolve_gen_dir", NAME);
//         }
//         static Paths builtin();  // optional: the module's own, defined in its source file
//     };
//
// load<T>() yields, in this order: the component that the program (or a test) provided with
// provide<T>(); the module's own T::builtin(), when T declares one and it is not withdrawn;
// a plug-in found along the search path as
//
//     <dir>/<T::NAME>.so   exporting   extern "C" void kit_component_provide(T&)
//
// where <dir> is each search-path entry in order and the first plug-in found wins (it is loaded
// once and kept). Names as text matter only there, at the plug-in boundary. A component that
// is found nowhere, or a plug-in that cannot be loaded, fails with support::ComponentUnavailable
// ("no module named '<NAME>'"); so does a component whose member is empty ("cannot import name
// '<member>' from '<NAME>'"), the members being checked in the order require_members() lists.

#include <any>
#include <string>
#include <string_view>
#include <vector>

#include "support/failures.hpp"

namespace kit::components {

// Throws the failure for a member `member` of component `component` that is empty (a function
// that is not set).
template <class Member>
void require(const Member& value, std::string_view member, std::string_view component) {
    if (!static_cast<bool>(value)) {
        throw support::ComponentUnavailable("cannot import name '" + std::string(member) +
                                            "' from '" + std::string(component) + "'");
    }
}

// The search path: an ordered list of directory texts, compared exactly.
[[nodiscard]] std::vector<std::string>& search_path();

namespace detail {

// What the registry holds for one component name.
struct Slot {
    std::any provided;  // set by provide()
    bool withdrawn = false;
    std::any plugin;  // filled by the plug-in, once loaded
};

[[nodiscard]] Slot& slot(std::string_view name);

// The provider entry point of the plug-in <dir>/<name>.so found first along the search path;
// the plug-in stays loaded. ComponentUnavailable when there is none or it cannot be loaded.
[[nodiscard]] void* plugin_provider(std::string_view name);

// `held` as a T; ComponentUnavailable when it holds another interface under the same name.
template <class T>
const T& checked(const std::any& held) {
    const T* component = std::any_cast<T>(&held);
    if (component == nullptr) {
        throw support::ComponentUnavailable("component '" + std::string(T::NAME) +
                                            "' has an unexpected type");
    }
    component->require_members();
    return *component;
}

}  // namespace detail

// The component T (see above).
template <class T>
[[nodiscard]] const T& load() {
    detail::Slot& slot = detail::slot(T::NAME);
    if constexpr (requires { T::builtin(); }) {
        if (!slot.provided.has_value() && !slot.withdrawn) slot.provided = T::builtin();
    }
    if (slot.provided.has_value()) return detail::checked<T>(slot.provided);
    if (!slot.plugin.has_value()) {
        using Provide = void (*)(T&);
        T component{};
        reinterpret_cast<Provide>(detail::plugin_provider(T::NAME))(component);
        slot.plugin = std::move(component);
    }
    return detail::checked<T>(slot.plugin);
}

// Makes `component` the one that load<T>() yields (a built-in of the program, or a test's
// stand-in), in place of any other.
template <class T>
void provide(T component) {
    detail::Slot& slot = detail::slot(T::NAME);
    slot.provided = std::move(component);
    slot.withdrawn = false;
}

// Removes what the program provided and the module's own, so that load<T>() looks along the
// search path only (tests use this to see how callers cope with a missing component).
template <class T>
void withdraw() {
    detail::Slot& slot = detail::slot(T::NAME);
    slot.provided.reset();
    slot.withdrawn = true;
}

// Undoes provide() and withdraw(): load<T>() yields the module's own again.
template <class T>
void restore() {
    detail::Slot& slot = detail::slot(T::NAME);
    slot.provided.reset();
    slot.withdrawn = false;
}

}  // namespace kit::components

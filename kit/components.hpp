#pragma once
// Kit components and the search path they are loaded from.
//
// A component is a named set of members (functions, objects), each stored as std::any. The
// components built into a program are registered by name when the program starts; any other
// component is looked for along the search path as a plug-in shared object:
//
//     <dir>/<name>.so   exporting   extern "C" void
//     kit_component_provide(kit::components::Component&)
//
// where <dir> is each search-path entry in order. The provider fills in the members; the first
// plug-in found wins. A component that is neither registered nor found fails with
// support::ComponentUnavailable, and so does a member that a component lacks or holds
// with another type.

#include <any>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/failures.hpp"

namespace kit::components {

class Component {
  public:
    explicit Component(std::string name = {}) : name_(std::move(name)) {}

    [[nodiscard]] const std::string& name() const { return name_; }

    template <class T>
    Component& set(std::string member, T value) {
        members_[std::move(member)] = std::any(std::move(value));
        return *this;
    }

    [[nodiscard]] bool has(std::string_view member) const { return members_.contains(member); }

    // The member `member` as a T; ComponentUnavailable when it is missing or of another type.
    template <class T>
    [[nodiscard]] const T& get(std::string_view member) const {
        const auto it = members_.find(member);
        if (it == members_.end()) {
            throw support::ComponentUnavailable("cannot import name '" + std::string(member) +
                                                     "' from '" + name_ + "'");
        }
        const T* value = std::any_cast<T>(&it->second);
        if (value == nullptr) {
            throw support::ComponentUnavailable("name '" + std::string(member) + "' of '" +
                                                     name_ + "' has an unexpected type");
        }
        return *value;
    }

    void erase(std::string_view member) {
        if (const auto it = members_.find(member); it != members_.end()) members_.erase(it);
    }

  private:
    std::string name_;
    std::map<std::string, std::any, std::less<>> members_;
};

// The search path: an ordered list of directory texts, compared exactly.
[[nodiscard]] std::vector<std::string>& search_path();

// Registers a component built into the program (replacing one of the same name). A registered
// component is preferred to a plug-in of the same name.
void register_builtin(Component component);

// Removes a built-in component again, so that load() of its name looks along the search path
// only (tests use this to see how callers cope with a missing component).
void withdraw(std::string_view name);

// The component `name`: a built-in one, else a plug-in found along the search path (loaded
// once and kept). Throws ComponentUnavailable when there is none or a plug-in cannot be loaded.
[[nodiscard]] const Component& load(std::string_view name);

}  // namespace kit::components

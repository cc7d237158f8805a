/*
 * Records the state of environment variables, changes them and restores them from the destructor.
 * A variable's old value goes into saved_ before the variable is changed, and the destructor walks
 * that list to set or remove each name.
 */
#include "tests/support/scoped_env.hpp"

#include <stdlib.h>

#include <cstdlib>

namespace testing_support {
namespace {

void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

ScopedEnv::ScopedEnv(
    std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) {
        save(name);
        set(name, value);
    }
}

ScopedEnv::ScopedEnv(SaveOnly, std::initializer_list<const char*> names) {
    for (const char* name : names) save(name);
}

ScopedEnv ScopedEnv::saving(std::initializer_list<const char*> names) {
    return {SaveOnly{}, names};
}

// Last saved first, so that a name given twice ends up as it was before the first.
ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set(it->first, it->second);
}

void ScopedEnv::save(const char* name) {
    // The text is copied at once, as a later setenv may invalidate the pointer. An unset variable
    // is kept as nullopt, so that restoring removes it again.
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

}  // namespace testing_support

#pragma once
// Environment variables changed for one test and put back as they were when it ends.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

class ScopedEnv {
  public:
    // Sets each variable to its value, or removes it where the value is nullopt.
    explicit ScopedEnv(
        std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Changes nothing now, for a test that sets the variables itself.
    [[nodiscard]] static ScopedEnv saving(std::initializer_list<const char*> names);

  private:
    struct SaveOnly {};
    ScopedEnv(SaveOnly, std::initializer_list<const char*> names);
    void save(const char* name);

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace testing_support

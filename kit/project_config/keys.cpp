#include "kit/project_config/keys.hpp"

#include "kit/yaml/shown.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"
#include "support/spelling.hpp"

namespace kit::project_config {

void warn_near_misses(const Mapping& mapping, const std::vector<std::string_view>& read) {
    for (const auto& [key, value] : mapping) {
        const std::optional<std::string> meant = support::near_miss(key, read);
        if (!meant) continue;
        const std::string message = "unknown key " + yaml::shown_text(key) + "; did you mean " +
                                    yaml::shown_text(*meant) + "?";
        const Place place = mapping.key_place(key);
        support::print_error(place.known() ? support::render(diagnostic_at(
                                                 place, message, support::Severity::warning))
                                           : "warning: " + message);
    }
}

std::optional<std::string> configured_memory_map(const Mapping& values) {
    warn_near_misses(values, {MEMORY_MAP_KEY});
    const Value* value = values.find(MEMORY_MAP_KEY);
    if (value == nullptr || !value->truthy()) return std::nullopt;
    if (!value->is_text()) {
        fail_at<support::WrongType>(value->place(), "'" + std::string(MEMORY_MAP_KEY) +
                                                        "' must be a text (a path), not " +
                                                        a_kind(value->kind()));
    }
    return value->as_text();
}

}  // namespace kit::project_config

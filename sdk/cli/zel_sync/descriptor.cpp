// The ip.yml normalizer and the version line's value, both judged by the descriptor grammar.
#include "sdk/cli/zel_sync/descriptor.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "sdk/cli/zel_sync.hpp"
#include "support/text.hpp"

namespace sdk::cli::zel_sync {

std::string normalize_ip_yml(std::string_view text) {
    // One pass that appends what it keeps: descriptors can be large, and a list of all their
    // lines would cost more than the scan itself.
    std::string out;
    out.reserve(text.size() + 1);
    detail::LineClassifier lines;
    size_t pos = 0;
    std::string_view line;
    while (support::next_line(text, pos, line)) {
        if (lines.next(line) == detail::LineKind::other) out.append(line).push_back('\n');
    }
    if (out.empty()) out.push_back('\n');
    return out;
}

namespace detail {

std::optional<std::string> first_version(std::string_view text) {
    LineClassifier lines;
    size_t pos = 0;
    std::string_view line;
    while (support::next_line(text, pos, line)) {
        if (lines.next(line) != LineKind::version) continue;
        std::string_view value = support::strip(line.substr(line.find(':') + 1));
        while (!value.empty() && (value.front() == '\'' || value.front() == '"'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\'' || value.back() == '"'))
            value.remove_suffix(1);
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace detail
}  // namespace sdk::cli::zel_sync

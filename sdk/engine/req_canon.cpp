/*
 * Builds the URI of the contract behind a requirement and hands it with the local id to the
 * evidence record, which forms the final text. Backslashes are converted first, because every
 * later decision looks only for "/". Just the relative sources pass through directory extraction
 * and normalisation; other forms are used as text. The file system is not consulted, so links and
 * missing files have no effect.
 */
#include "sdk/engine/req_canon.hpp"

#include <algorithm>
#include <vector>

#include "kit/evidence/canonical_requirement_id.hpp"
#include "support/failures.hpp"

namespace sdk::engine::req_canon {
namespace {

std::string forward_slashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr shortens the count to the text available, so a text shorter than the prefix compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// A source that begins "./" or "../" names a contract file of this project, relative to the
// requirements file's directory.
std::string resolve_in_project(std::string_view requirements_path, std::string_view source) {
    std::string joined(detail::directory_part(requirements_path));
    // The root directory already ends in "/". A second one would turn "/" into "//", which
    // normalisation keeps as a different root.
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    joined.append(source);
    std::string resolved = detail::normalize_posix(joined);
    // Normalisation leaves any surviving ".." at the front, so looking there is enough. The slash
    // in "../" lets a name such as "..a" through.
    if (resolved == ".." || starts_with(resolved, "../")) {
        throw support::ValueError(std::string(ESCAPING_SOURCE_MESSAGE));
    }
    return "project://" + resolved;
}

}  // namespace

namespace detail {

std::string normalize_posix(std::string_view path) {
    if (path.empty()) return ".";
    size_t lead = 0;
    while (lead < path.size() && path[lead] == '/') ++lead;
    const std::string_view prefix = lead == 0 ? "" : lead == 2 ? "//" : "/";

    // Works as a stack of views into path, so nothing is copied until the result is joined.
    std::vector<std::string_view> parts;
    std::string_view rest = path.substr(lead);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            parts.push_back(part);
        } else if (!parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (prefix.empty()) {
            // Nothing is left to cancel: in "a/../.." the first ".." removes "a" and the second is
            // kept, giving "..".
            parts.push_back(part);
        }
        // otherwise ".." at the root stays at the root
    }

    std::string out(prefix);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) out.push_back('/');
        out.append(parts[i]);
    }
    return out.empty() ? "." : out;
}

std::string_view directory_part(std::string_view path) {
    const size_t last = path.rfind('/');
    if (last == std::string_view::npos) return {};
    // The slash is kept so that a head made only of slashes survives: "//reqs.yml" gives "//",
    // while "docs//reqs.yml" gives "docs".
    std::string_view head = path.substr(0, last + 1);
    const size_t keep = head.find_last_not_of('/');
    return keep == std::string_view::npos ? head : head.substr(0, keep + 1);
}

}  // namespace detail

std::string contract_uri(std::string_view requirements_path,
                         std::optional<std::string_view> source_uri) {
    const std::string requirements = forward_slashes(requirements_path);
    // The path is not normalised, so "./docs/reqs.yml" keeps its "./" in the URI.
    if (!source_uri || source_uri->empty()) return "project://" + requirements;

    std::string source = forward_slashes(*source_uri);
    // The order of these tests is part of the contract: "/x:y" is absolute, "./a:b" relative.
    if (starts_with(source, "/")) throw support::ValueError(std::string(ABSOLUTE_SOURCE_MESSAGE));
    if (starts_with(source, "./") || starts_with(source, "../")) {
        return resolve_in_project(requirements, source);
    }
    const bool has_colon = source.find(':') != std::string::npos;
    const bool has_slash = source.find('/') != std::string::npos;
    if (!has_colon && !has_slash) return "corvane:protocol_contracts/" + source;
    if (has_colon) return source;
    return "contract://" + source;
}

std::string canonical_requirement_id(std::string_view requirements_path, std::string_view local_id,
                                     std::optional<std::string_view> source_uri) {
    const kit::evidence::CanonicalRequirementId id(contract_uri(requirements_path, source_uri),
                                                   std::string(local_id));
    return id.value();
}

}  // namespace sdk::engine::req_canon

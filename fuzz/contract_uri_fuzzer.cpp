// Input: one selector byte (odd: a source URI is given), then "requirements path\nsource URI\nlocal
// id".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/engine/req_canon.hpp"
#include "support/failures.hpp"

namespace {

// Cuts the text up to the next "\n" off `rest` and returns it without the newline. With no newline
// left it returns everything and empties `rest`, so a further call gives an empty view: "a" yields
// path "a" and an empty source.
std::string_view take_line(std::string_view& rest) {
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    return line;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sdk::engine::req_canon;
    // Without a selector byte data[0] would be out of range and size - 1 would wrap.
    if (size == 0) return 0;
    const bool with_source = (data[0] & 1) != 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view path = take_line(rest);
    const std::string_view source = take_line(rest);
    // Whatever follows the second newline, further newlines included.
    const std::string_view local_id = rest;

    std::string normalized_source(source);
    // Backslashes count as separators here, so ".\a" is classed as relative just like "./a".
    for (char& c : normalized_source) c = c == '\\' ? '/' : c;
    const bool relative = with_source && (normalized_source.starts_with("./") ||
                                          normalized_source.starts_with("../"));

    std::string uri;
    try {
        uri = with_source ? contract_uri(path, source) : contract_uri(path);
    } catch (const support::ValueError& e) {
        const std::string_view message = e.what();
        check(message == ABSOLUTE_SOURCE_MESSAGE || message == ESCAPING_SOURCE_MESSAGE);
        // A refusal is accepted only for a given, non-empty source; any other exception type
        // escapes and ends the run.
        check(with_source && !source.empty());
        return 0;
    }
    if (relative) {
        check(uri.starts_with("project://"));
        const std::string_view resolved = std::string_view(uri).substr(10);
        check(resolved != ".." && !resolved.starts_with("../"));
    }
    const std::string id = with_source ? canonical_requirement_id(path, local_id, source)
                                       : canonical_requirement_id(path, local_id);
    check(id == "req:" + uri + "#" + std::string(local_id));
    return 0;
}

/*
 * Turns paths into printable text and into normalized forms by working on their characters,
 * without looking at the files they name. path_text keeps ".." because removing it could name
 * another file when a symbolic link is involved, whereas normalize_lexical resolves it against a
 * stack of components. absolute_lexical puts the working directory before a relative path and
 * leaves the rest to normalize_lexical.
 */
#include "support/path_text.hpp"

#include <vector>

namespace support {

std::string path_text(std::string_view raw) {
    if (raw.empty()) return ".";
    std::string out;
    size_t i = 0;
    if (raw[0] == '/') {
        size_t lead = 0;
        while (lead < raw.size() && raw[lead] == '/') ++lead;
        // Exactly two leading slashes are kept, while one, or three and more, become a single one:
        // "//a" stays "//a", "///a" gives "/a".
        out = (lead == 2) ? "//" : "/";
        i = lead;
    }
    // The length of the root part tells whether a component has been added yet, so "//a" gets no
    // third slash.
    const size_t prefix = out.size();
    while (i < raw.size()) {
        size_t j = raw.find('/', i);
        if (j == std::string_view::npos) j = raw.size();
        const std::string_view comp = raw.substr(i, j - i);
        if (!comp.empty() && comp != ".") {
            if (out.size() > prefix) out.push_back('/');
            out.append(comp);
        }
        i = j + 1;
    }
    if (out.empty()) return ".";
    return out;
}

std::string path_text(const std::filesystem::path& p) {
    return path_text(std::string_view(p.native()));
}

std::filesystem::path normalize_lexical(const std::filesystem::path& p) {
    const std::string& s = p.native();
    const bool absolute = !s.empty() && s[0] == '/';
    // The views point into the string held by `p`, which outlives them here, so no component is
    // copied until the result is joined.
    std::vector<std::string_view> parts;
    std::string_view rest(s);
    while (!rest.empty()) {
        const size_t j = rest.find('/');
        const std::string_view comp = rest.substr(0, j);
        rest = (j == std::string_view::npos) ? std::string_view{} : rest.substr(j + 1);
        if (comp.empty() || comp == ".") continue;
        if (comp == "..") {
            // A name cancels with the ".." after it, but a kept ".." does not. For "a/../..", "a"
            // is pushed and popped, then the second ".." finds nothing to remove and stays, giving
            // "..".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            if (absolute) continue;  // "/.." is "/"
        }
        parts.push_back(comp);
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out.push_back('/');
        out.append(parts[k]);
    }
    // push_back rather than assigning a literal: g++ 12 at -O3 warns falsely (-Wrestrict) on
    // the assignment.
    if (out.empty()) out.push_back('.');
    return out;
}

std::filesystem::path absolute_lexical(const std::filesystem::path& p) {
    if (!p.empty() && p.native()[0] == '/') return normalize_lexical(p);
    return normalize_lexical(std::filesystem::current_path() / p);
}

}  // namespace support

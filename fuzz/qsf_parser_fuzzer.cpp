// Any bytes as the content of a QSF: the reader either gives a lookup of valid UTF-8 texts
// under its documented keys, or refuses the file with a syntax error naming a line. Read with
// stand-ins for what brackets and variables stand for, the same script splits into the same
// commands of the same number of words and is refused or accepted alike: what a bracket or a
// variable reference holds never moves a boundary of the words around it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/qsf/qsf_parser.hpp"
#include "kit/qsf/tcl_reader.hpp"
#include "support/failures.hpp"
#include "support/utf8.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The number of words of each command, then the failure's text (empty when there was none).
struct Shape {
    std::vector<size_t> words;
    std::string failure;
    bool operator==(const Shape&) const = default;
};

Shape shape(const std::string& script, const kit::qsf::Substitutions& substitutions) {
    Shape s;
    try {
        kit::qsf::read_tcl_commands(
            script,
            [&](const std::vector<std::string>& words) {
                s.words.push_back(words.size());
                return true;
            },
            substitutions);
    } catch (const support::ValueError& e) {
        s.failure = e.what();
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    try {
        for (const auto& [key, value] : kit::qsf::parse_qsf_text(content)) {
            const std::string_view k = key;
            check(k.starts_with("global:") || k.starts_with("section:") ||
                  k.starts_with("entity:") || k.starts_with("family:") ||
                  k.starts_with("disabled:") || k.starts_with("source:"));
            check(support::is_valid_utf8(key) && support::is_valid_utf8(value));
        }
    } catch (const support::ValueError& e) {
        check(std::string_view(e.what()).starts_with("line "));
    }

    const std::string script = kit::qsf::sourced_script(content);
    kit::qsf::Substitutions stand_ins;
    stand_ins.command = [](const std::vector<std::string>& words) {
        return words.size() % 2 == 0 ? std::string(" ; ") : std::string("x");
    };
    stand_ins.variable = [](std::string_view, const std::optional<std::string>& index) {
        return index ? "{" + *index : std::string("\"");
    };
    check(shape(script, {}) == shape(script, stand_ins));
    return 0;
}

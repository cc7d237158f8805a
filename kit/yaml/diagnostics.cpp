/*
 * Rewrites an error text of the YAML parser for the user. An error at the end of the input is
 * explained by what is still open there, before the table of known texts is asked; a text that
 * neither covers keeps its wording, with two misspellings corrected.
 */
#include "kit/yaml/diagnostics.hpp"

#include <array>
#include <utility>

#include "kit/yaml/shown.hpp"

namespace kit::yaml::diagnostics {
namespace {

// libfyaml 0.7 texts and ours.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> WORDS = {{
    {"wrong indendation in sequence while in mapping",
     "this list item is not indented like the items before it"},
    {"wrongly indented sequence item", "this list item is not indented like the items before it"},
    {"invalid indentation in mapping", "this key is not indented like the keys before it"},
    {"invalid multiline plain key",
     "a plain text that runs over several lines is used as a key (a line indented deeper than "
     "the key above it, or a key without its ':')"},
    {"invalid value after mapping", "a line without ':' where a key is expected"},
    {"did not find expected key", "a line where a key is expected (is it indented wrongly?)"},
    {"did not find expected '-' indicator",
     "a line inside a list that is not a list item ('- '; is it indented wrongly?)"},
    {"invalid scalar at the end of block sequence",
     "text after a list that is indented like none of its items or keys"},
    {"invalid nested block mapping on the same line",
     "a second ': ' on one line (a value that holds ': ' must be quoted)"},
    {"block sequence on the same line as a mapping key",
     "a list item ('- ') on the line of its key (start the list on the next line)"},
    {"double-quoted scalar without closing quote",
     "this double-quoted text is never closed (its closing '\"' is missing)"},
    {"single-quoted scalar without closing quote",
     "this single-quoted text is never closed (its closing \"'\" is missing)"},
    {"tab character may not be used as indentation",
     "a tab used as indentation (YAML indents with spaces)"},
    {"invalid tab used as indentation", "a tab used as indentation (YAML indents with spaces)"},
    {"invalid tab character as indent instead of space",
     "a tab used as indentation (YAML indents with spaces)"},
    {"invalid tab as indendation in a mapping",
     "a tab used as indentation (YAML indents with spaces)"},
    {"undefined tag prefix", "a tag whose handle no %TAG directive declares"},
}};

// Lines decide first, columns only within one line: 3:1 is after 2:9.
bool at_or_after(Mark a, Mark b) {
    return a.line > b.line || (a.line == b.line && a.column >= b.column);
}

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: it would match at every step and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string in_our_words(std::string_view text, Mark at, Mark end, std::optional<OpenFlow> open) {
    // At the end of the input libfyaml names what it missed last (a comma, a node); what the
    // user missed is the close of the bracket still open, or the value.
    if (at_or_after(at, end)) {
        // An open bracket wins over whatever the parser said. For "a: [1" cut off there, the
        // message is "the file ends inside the '[' at 1:4 (its ']' is missing)".
        if (open) {
            const char close = open->bracket == '{' ? '}' : ']';
            return "the file ends inside the '" + std::string(1, open->bracket) + "' at " +
                   place_text(open->mark.line, open->mark.column) + " (its '" +
                   std::string(1, close) + "' is missing)";
        }
        // Other texts at the end, such as that of an unclosed quote, go on to the table.
        if (text == "did not find expected node content")
            return "the file ends where a value is expected";
    }
    // The whole text must match, so the left column keeps the parser's own spelling, "indendation"
    // included. For the same reason the spelling is mended only after this loop.
    for (const auto& [theirs, ours] : WORDS) {
        if (text == theirs) return std::string(ours);
    }
    std::string mended(text);
    replace_all(mended, "indendation", "indentation");
    replace_all(mended, "seperator", "separator");
    return mended;
}

}  // namespace kit::yaml::diagnostics

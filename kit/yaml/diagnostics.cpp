/*
 * Replaces a parser error text with one written for the user, in two stages. An error at or past
 * the end of the input is first explained by what is still open or absent there, since the
 * parser's own text may name something else. Otherwise the text is looked up by its beginning in a
 * fixed table, and the first entry that matches wins. A text that matches nothing gets one generic
 * sentence, so the caller receives a usable message for every input.
 */
#include "kit/yaml/diagnostics.hpp"

#include <array>
#include <utility>

#include "kit/yaml/shown.hpp"

namespace kit::yaml::diagnostics {
namespace {

// Shared by the four table entries for tabs, so that the different parser texts read the same to
// the user.
constexpr std::string_view TAB = "a tab used as indentation (YAML indents with spaces)";
// Shared by the two table entries for a list item at the wrong depth.
constexpr std::string_view LIST_ITEM = "this list item is not indented like the items before it";

// libfyaml 0.7 texts, or the start of them where they go on with details, and ours.
constexpr std::array<std::pair<std::string_view, std::string_view>, 43> WORDS = {{
    {"wrong indendation in sequence while in mapping", LIST_ITEM},
    {"wrongly indented sequence item", LIST_ITEM},
    {"invalid indentation in mapping", "this key is not indented like the keys before it"},
    {"invalid multiline plain key",
     "a plain text that runs over several lines is used as a key (a line indented deeper than "
     "the key above it, or a key without its ':')"},
    {"invalid multiline", "a text that runs over several lines is used as a key"},
    {"invalid value after mapping", "a line without ':' where a key is expected"},
    {"did not find expected key", "a line where a key is expected (is it indented wrongly?)"},
    {"did not find expected '-' indicator",
     "a line inside a list that is not a list item ('- '; is it indented wrongly?)"},
    {"did not find expected node content", "a value is expected here"},
    {"could not find expected ':'", "a key without its ':'"},
    {"missing mapping value", "a key without its value"},
    {"invalid scalar at the end of block sequence",
     "text after a list that is indented like none of its items or keys"},
    {"invalid nested block mapping on the same line",
     "a second ': ' on one line (a value that holds ': ' must be quoted)"},
    {"invalid block mapping key on same line as previous key",
     "a second key on one line (a value that holds ': ' must be quoted)"},
    {"block sequence on the same line as a mapping key",
     "a list item ('- ') on the line of its key (start the list on the next line)"},
    {"block sequence entries not allowed in this context",
     "a list item ('- ') where none can start (is it indented wrongly?)"},
    {"illegal block", "a list item ('- ') where none can start (is it indented wrongly?)"},
    {"double-quoted scalar without closing quote",
     "this double-quoted text is never closed (its closing '\"' is missing)"},
    {"single-quoted scalar without closing quote",
     "this single-quoted text is never closed (its closing \"'\" is missing)"},
    {"invalid escape",
     "an escape that YAML does not know in a double-quoted text (write '\\\\' "
     "for a backslash, or quote the text with single quotes)"},
    {"double-quoted scalar has invalid",
     "an escape that gives no character in a double-quoted text ('\\x' takes two hex digits, "
     "'\\u' four, '\\U' eight)"},
    {"invalid comment without whitespace",
     "a comment right after a value ('#' starts a comment only after a space)"},
    {"invalid comment after", "a comment where none may stand (put it on a line of its own)"},
    {"invalid trailing content after",
     "text after the closing quote of a quoted text (quote the whole value)"},
    {"invalid content after document end marker", "text after the end of the document ('...')"},
    {"flow sequence without a closing bracket",
     "this '[' list is never closed (its ']' is missing)"},
    {"missing comma in flow", "a ',' is missing between two items of a '[...]' or '{...}'"},
    {"flow ", "a bracket that closes nothing, or a '[...]' or '{...}' written wrongly"},
    {"tab character may not be used as indentation", TAB},
    {"invalid tab used as indentation", TAB},
    {"invalid tab character as indent instead of space", TAB},
    {"invalid tab as indendation in a mapping", TAB},
    {"undefined tag prefix", "a tag whose handle no %TAG directive declares"},
    {"bad width for hex URI escape", "a tag with a broken % escape (each % takes two hex digits)"},
    {"non hex URI escape", "a tag with a broken % escape (each % takes two hex digits)"},
    {"bad utf8 URI escape", "a tag whose % escapes give no UTF-8 text"},
    {"missing URI escape", "a tag with a broken % escape (each % takes two hex digits)"},
    {"short URI escape", "a tag with a broken % escape (each % takes two hex digits)"},
    {"missing '>' uri terminator", "a verbatim tag '!<...>' without its closing '>'"},
    {"tag URI is invalid", "a tag that is not written as YAML writes tags"},
    {"invalid tag", "a tag that is not written as YAML writes tags"},
    {"invalid alias", "an alias ('*') without a name"},
    {"missing document start", "a directive ('%') without the '---' of its document"},
}};

// What the user reads where the parser's text has no rewording: the place says where.
constexpr std::string_view GENERIC = "this is not valid YAML";

// Lines are compared first and columns only within one line: 3:1 comes after 2:9. Equal places
// count as "at", which matters because the end mark is itself the place where an error at the end
// of the input is reported.
bool at_or_after(Mark a, Mark b) {
    return a.line > b.line || (a.line == b.line && a.column >= b.column);
}

}  // namespace

// The result is an owned string, independent of `text`, so the parser's buffer may go away
// afterwards.
std::string in_our_words(std::string_view text, Mark at, Mark end, std::optional<OpenFlow> open) {
    // At the end of the input libfyaml names what it missed last (a comma, a node); what the
    // user missed is the close of the bracket still open, or the value.
    if (at_or_after(at, end)) {
        if (open) {
            const char close = open->bracket == '{' ? '}' : ']';
            return "the file ends inside the '" + std::string(1, open->bracket) + "' at " +
                   place_text(open->mark.line, open->mark.column) + " (its '" +
                   std::string(1, close) + "' is missing)";
        }
        // The whole text is compared here, not just its start. The same text before the end of the
        // input goes to the table and becomes "a value is expected here"; other texts at the end
        // also go on to the table.
        if (text == "did not find expected node content")
            return "the file ends where a value is expected";
    }
    // Order matters, as the search stops at the first prefix that fits. "invalid multiline plain
    // key" must precede "invalid multiline", and "flow sequence without a closing bracket" must
    // precede the catch-all "flow ", or the specific wording would never be reached. The declared
    // size must equal the number of entries: unfilled slots would hold an empty prefix, which
    // matches every text and would return an empty message.
    for (const auto& [theirs, ours] : WORDS) {
        // The comparison is exact, so the left-hand texts must keep the parser's spelling,
        // "indendation" included. A `text` shorter than the prefix simply does not match, because
        // substr() stops at its end.
        if (text.substr(0, theirs.size()) == theirs) return std::string(ours);
    }
    return std::string(GENERIC);
}

}  // namespace kit::yaml::diagnostics

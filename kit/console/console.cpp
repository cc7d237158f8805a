/*
 * Turns markup into terminal text in one left-to-right pass and writes it to a descriptor. Facts
 * about the stream and the environment are gathered first, a pure decision reduces them to two
 * flags, and the renderer sees only those flags. The process-wide console does this once and keeps
 * the result, so later changes to the environment do not reach it. The free print function and the
 * built-in component printer both end in that one object.
 */
#include "kit/console/console.hpp"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "support/output.hpp"
#include "support/quote.hpp"

namespace kit::console {
namespace {

struct Style {
    std::string_view name;
    std::string_view sgr;  // the parameter of the escape sequence ESC [ <sgr> m
};

constexpr std::array<Style, 11> STYLES{{
    {"bold", "1"},
    {"dim", "2"},
    {"italic", "3"},
    {"underline", "4"},
    {"red", "31"},
    {"green", "32"},
    {"yellow", "33"},
    {"blue", "34"},
    {"magenta", "35"},
    {"cyan", "36"},
    {"white", "37"},
}};

std::optional<std::string_view> sgr_of(std::string_view name) {
    // The match is exact and case-sensitive, so "[Red]" stays text.
    for (const Style& s : STYLES) {
        if (s.name == name) return s.sgr;
    }
    return std::nullopt;
}

// The escape sequence for a tag body such as "bold green", or none when a word is no style.
std::optional<std::string> sequence_of(std::string_view body) {
    // Collects the codes of all words into one sequence: "bold green" gives "1;32". One unknown
    // word rejects the whole tag, and a body of spaces alone gives none.
    std::string params;
    size_t i = 0;
    while (i < body.size()) {
        // After the last word find() gives npos, which min() cuts to the body's size; i then lands
        // past the end and stops the loop.
        const size_t j = std::min(body.find(' ', i), body.size());
        const std::string_view word = body.substr(i, j - i);
        i = j + 1;
        if (word.empty()) continue;
        const auto sgr = sgr_of(word);
        if (!sgr) return std::nullopt;
        if (!params.empty()) params.push_back(';');
        params.append(*sgr);
    }
    if (params.empty()) return std::nullopt;
    return "\x1b[" + params + "m";
}

// A tag still open. The name is the whole body as written, so "[bold green]" is closed by "[/bold
// green]" or "[/]", not by "[/green]".
struct Open {
    std::string name;
    std::string sequence;
};

struct Symbol {
    std::string_view utf8;
    std::string_view ascii;
};

// The table of console.hpp.
constexpr std::array<Symbol, 2> SYMBOLS{{
    {"\U0001F5FA", "*"},
    {"\u2705", "OK"},
}};

constexpr std::string_view VARIATION_SELECTOR_16 = "\uFE0F";

// The symbol that `text` begins with, if any.
const Symbol* symbol_at(std::string_view text) {
    // substr() stops at the end of the text, so a symbol cut short there compares unequal.
    for (const Symbol& symbol : SYMBOLS) {
        if (text.substr(0, symbol.utf8.size()) == symbol.utf8) return &symbol;
    }
    return nullptr;
}

bool is_utf8(std::string_view codeset) {
    std::string name;
    for (const char c : codeset) {
        if (c != '-') name.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return name == "utf8";
}

// Keeps "set but empty" apart from "unset", which the NO_COLOR rule depends on.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::string render(std::string_view markup, Rendering rendering) {
    const bool styled = rendering.colour;
    std::string out;
    out.reserve(markup.size());
    std::vector<Open> open;
    // The reset clears every style at once, so the tags that remain open are replayed, oldest
    // first, to let a newer colour win again.
    const auto restyle = [&] {
        if (!styled) return;
        out.append("\x1b[0m");
        for (const Open& o : open) out.append(o.sequence);
    };
    size_t i = 0;
    while (i < markup.size()) {
        const char c = markup[i];
        // Tested before tags, so an escaped bracket never opens one. A backslash before anything
        // else is ordinary text.
        if (c == '\\' && i + 1 < markup.size() && markup[i + 1] == '[') {
            out.push_back('[');
            i += 2;
            continue;
        }
        if (!rendering.emoji) {
            if (const Symbol* symbol = symbol_at(markup.substr(i))) {
                out.append(symbol->ascii);
                i += symbol->utf8.size();
                if (markup.substr(i, VARIATION_SELECTOR_16.size()) == VARIATION_SELECTOR_16)
                    i += VARIATION_SELECTOR_16.size();
                continue;
            }
        }
        const size_t close = c == '[' ? markup.find(']', i + 1) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out.push_back(c);
            ++i;
            continue;
        }
        const std::string_view body = markup.substr(i + 1, close - i - 1);
        if (!body.empty() && body[0] == '/') {
            const std::string_view name = body.substr(1);
            // k ends one past the matching tag, or at 0 when there is none, and the bracket is
            // then text. An empty name stops the search at once, so "[/]" takes the newest tag.
            size_t k = open.size();
            while (k > 0 && !name.empty() && open[k - 1].name != name) --k;
            if (k > 0) {
                // Only this entry goes: in "[green]a[dim]b[/green]c" dim stays open and is
                // replayed.
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(k - 1));
                restyle();
                i = close + 1;
                continue;
            }
        } else if (auto seq = sequence_of(body)) {
            if (styled) out.append(*seq);
            // Recorded without colour too, or the closing tag would find no partner and be
            // printed.
            open.push_back({std::string(body), std::move(*seq)});
            i = close + 1;
            continue;
        }
        out.push_back(c);  // not a tag: the bracket is text
        ++i;
    }
    if (styled && !open.empty()) out.append("\x1b[0m");
    return out;
}

std::string plain_text(std::string_view text) {
    const std::string shown = support::quote_path(text);
    std::string out;
    out.reserve(shown.size());
    for (const char c : shown) {
        // A tag cannot start without "[", so "]" needs no escape.
        if (c == '[') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

Rendering decide(const Surroundings& surroundings) {
    const bool colour = surroundings.is_terminal && !surroundings.no_color && surroundings.term &&
                        !surroundings.term->empty() && *surroundings.term != "dumb";
    return {.colour = colour, .emoji = colour && is_utf8(surroundings.codeset)};
}

std::string locale_codeset() {
    // The empty name takes LC_ALL, LC_CTYPE and LANG in that order, as setlocale() would, but
    // builds a locale object of its own instead of changing the process's.
    const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) return {};
    const char* name = ::nl_langinfo_l(CODESET, user);
    // Copied before freelocale(), which may invalidate the string.
    std::string codeset = name != nullptr ? name : "";
    ::freelocale(user);
    return codeset;
}

Surroundings surroundings_of(int fd) {
    return {.is_terminal = ::isatty(fd) == 1,
            .no_color = env("NO_COLOR"),
            .term = env("TERM"),
            .codeset = locale_codeset()};
}

void Console::print(std::string_view markup) const {
    support::write_message(fd_, render(markup, rendering_));
}

const Console& console() {
    // Initialised on the first call, and by one thread only; NO_COLOR, TERM and the locale
    // variables must be in place by then.
    static const Console process_console(STDOUT_FILENO, decide(surroundings_of(STDOUT_FILENO)));
    return process_console;
}

void print(std::string_view markup) { console().print(markup); }

Printer Printer::builtin() {
    // The qualifier is needed: inside Printer a bare print would name the data member.
    return {[](std::string_view markup) { console::print(markup); }};
}

}  // namespace kit::console

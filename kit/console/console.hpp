#pragma once
// The kit's styled console: prints texts with inline markup.
//
// Markup: a tag names one or more styles separated by spaces, "[blue]", "[bold green]"; "[/]"
// closes the most recently opened tag and "[/name]" the most recent tag that has that name.
// Styles: bold, dim, italic, underline, red, green, yellow, blue, magenta, cyan, white. Brackets
// that hold anything else are printed as they stand ("[x]", "[0]"), and "\[" prints "[".
//
// With colour, the styles become ANSI escape sequences and whatever is still open at the end
// of a text is reset; without colour the tags are dropped.
//
// The symbols that the kit's steps print are emoji, which only a terminal set up for UTF-8
// shows. Without emoji each of them is written as plain ASCII instead (a U+FE0F variation
// selector right after it goes too); every other character is written as it stands:
//
//   U+1F5FA WORLD MAP                  "*"
//   U+2705  WHITE HEAVY CHECK MARK     "OK"
//
// Text that comes from a file (a path, a name) is never markup: plain_text() makes it print as it
// stands, quoted where it holds a control or invisible format character.
//
// The process console decides both once, on first use (decide() below):
//   colour  when standard output is a terminal, NO_COLOR is not set at all (an empty value
//           counts as set) and TERM is set, not empty and not "dumb" (a terminal without TERM
//           is of no known kind, and gets none, as grep and ls give it none);
//   emoji   when there is colour and the character set of the user's locale is UTF-8 (the
//           locale of LC_ALL, else LC_CTYPE, else LANG, as the C library chooses it; one that
//           is not installed is the C locale, which is ASCII).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/components.hpp"

namespace kit::console {

// How a text is written: escape sequences for the styles, and the symbols as they are or in
// their ASCII forms.
struct Rendering {
    bool colour = false;
    bool emoji = false;

    friend bool operator==(const Rendering&, const Rendering&) = default;
};

// `markup` with its tags turned into escape sequences (with colour) or dropped, and the
// symbols above as they are (with emoji) or in their ASCII forms.
[[nodiscard]] std::string render(std::string_view markup, Rendering rendering);

// Markup that prints `text` exactly as support::quote_path() shows it: every "[" escaped, so that
// a path such as sw/[red]x[/]/m.yml is shown with its brackets and never styles anything.
[[nodiscard]] std::string plain_text(std::string_view text);

// What decides the rendering of one output stream.
struct Surroundings {
    bool is_terminal = false;
    std::optional<std::string> no_color;  // NO_COLOR, when set
    std::optional<std::string> term;      // TERM, when set
    std::string codeset;                  // the character set of the user's locale
};

// The rules above.
[[nodiscard]] Rendering decide(const Surroundings& surroundings);

// The surroundings of file descriptor `fd` in this process: whether it is a terminal,
// NO_COLOR, TERM and locale_codeset().
[[nodiscard]] Surroundings surroundings_of(int fd);

// The character set (nl_langinfo's CODESET, "UTF-8", "ANSI_X3.4-1968", ...) of the locale that
// the environment names for LC_CTYPE, found with newlocale() so that the process's own locale
// is left as it is; empty when the environment names a locale that is not installed.
[[nodiscard]] std::string locale_codeset();

class Console {
  public:
    Console(int fd, Rendering rendering) : fd_(fd), rendering_(rendering) {}

    [[nodiscard]] Rendering rendering() const { return rendering_; }

    // Renders `markup` and writes it with a line break, in one write.
    void print(std::string_view markup) const;

  private:
    int fd_;
    Rendering rendering_;
};

// The process console on standard output, rendering as decide(surroundings_of(STDOUT_FILENO))
// says on its first use.
[[nodiscard]] const Console& console();

// console().print(markup).
void print(std::string_view markup);

// The console as a kit component, built into every program that links this module:
//   kit::components::load<kit::console::Printer>().print(markup)
using Print = std::function<void(std::string_view)>;
struct Printer {
    static constexpr std::string_view NAME = "console";
    Print print;

    void require_members() const { components::require(print, "print", NAME); }
    // print() above: the process console.
    [[nodiscard]] static Printer builtin();
};

}  // namespace kit::console

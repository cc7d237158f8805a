#pragma once
// The kit's styled console: prints texts with inline markup.
//
// Markup: a tag names one or more styles separated by spaces, "[blue]", "[bold green]"; "[/]"
// closes the most recently opened tag and "[/name]" the most recent tag that has that name.
// Styles: bold, dim, italic, underline, red, green, yellow, blue, magenta, cyan, white. Brackets
// that hold anything else are printed as they stand ("[x]", "[0]"), and "\[" prints "[".
//
// With colour, the styles become ANSI escape sequences and whatever is still open at the end
// of a text is reset; without colour the tags are dropped. The process console uses colour when
// standard output is a terminal and NO_COLOR is not set at all.

#include <functional>
#include <string>
#include <string_view>

#include "kit/components.hpp"

namespace kit::console {

// `markup` with its tags turned into escape sequences (`styled`) or dropped.
[[nodiscard]] std::string render(std::string_view markup, bool styled);

// True when file descriptor `fd` is a terminal and the environment has no NO_COLOR.
[[nodiscard]] bool colour_wanted(int fd);

class Console {
  public:
    Console(int fd, bool styled) : fd_(fd), styled_(styled) {}

    [[nodiscard]] bool styled() const { return styled_; }

    // Renders `markup` and writes it with a line break, in one write.
    void print(std::string_view markup) const;

  private:
    int fd_;
    bool styled_;
};

// The process console on standard output; whether it uses colour is decided on first use.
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

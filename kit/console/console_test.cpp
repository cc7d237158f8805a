/*
 * Exercises the console from its pure functions outward. Rendering and deciding are fed tables of
 * literal cases, the locale and stream queries run under a controlled environment with a real
 * pseudo-terminal and pipe, and printing is read back from a pipe. The tests build their own
 * Console objects and leave the process-wide one alone, since its decision is fixed on first use
 * and would depend on how the tests are run.
 */
#include "kit/console/console.hpp"

#include <gtest/gtest.h>
#include <locale.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/scoped_env.hpp"

namespace kit::console {
namespace {

using testing_support::ScopedEnv;

// Relies on both flags of Rendering being false by default.
constexpr Rendering PLAIN{};
constexpr Rendering FULL{.colour = true, .emoji = true};

TEST(RenderTest, TagsBecomeStylesOrDisappear) {
    struct Case {
        const char* markup;
        const char* plain;
        const char* styled;
    };
    // The third row shows the replay: closing dim emits a reset and then green again, while the
    // last "[/]" leaves nothing open and emits the reset alone. In the fifth row the outer tag is
    // closed by name first, so it is dim that returns. The row left open gets its reset at the end
    // of the text. The last three rows hold brackets that are no tags, and must come out the same
    // with and without colour.
    const Case cases[] = {
        {"[blue]Generating...[/]", "Generating...", "\x1b[34mGenerating...\x1b[0m"},
        {"   [dim]YAML:[/]   sw/x.yml", "   YAML:   sw/x.yml", "   \x1b[2mYAML:\x1b[0m   sw/x.yml"},
        {"[green]a [dim]b[/] c[/]", "a b c", "\x1b[32ma \x1b[2mb\x1b[0m\x1b[32m c\x1b[0m"},
        {"[bold red]x[/]", "x", "\x1b[1;31mx\x1b[0m"},
        {"[green]a[dim]b[/green]c[/]", "abc", "\x1b[32ma\x1b[2mb\x1b[0m\x1b[2mc\x1b[0m"},
        {"[green]left open", "left open", "\x1b[32mleft open\x1b[0m"},
        {"bits[0] [x] [] [/] [ a ]", "bits[0] [x] [] [/] [ a ]", "bits[0] [x] [] [/] [ a ]"},
        {"\\[blue] stays", "[blue] stays", "[blue] stays"},
        {"unclosed [blue", "unclosed [blue", "unclosed [blue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(render(c.markup, PLAIN), c.plain);
        EXPECT_EQ(render(c.markup, FULL), c.styled);
    }
}

// Without emoji the kit's symbols become their ASCII forms wherever they stand; every other
// character, in any text the console is given (a path, a name), is left as it is.
TEST(RenderTest, SymbolsBecomeAsciiWithoutEmoji) {
    struct Case {
        const char* markup;
        const char* without_emoji;  // no colour
        const char* with_emoji;     // no colour
    };
    // The later rows guard against matching too much. U+1F5FB differs from the map symbol only in
    // its last UTF-8 byte, and the check mark U+2713 shares two bytes with U+2705, yet both must
    // stay. A variation selector that follows no symbol stays as well. The cut-short row ends in
    // the first bytes of a symbol, which must be copied without reading past the end.
    const Case cases[] = {
        {"🗺  [blue]Generating...[/]", "*  Generating...", "🗺  Generating..."},
        {"✅ [green]emitted:[/] x", "OK emitted: x", "✅ emitted: x"},
        {"🗺\uFE0F map", "* map", "🗺\uFE0F map"},  // its variation selector goes with it
        {"✅✅ [🗺] \\[✅]", "OKOK [*] [OK]", "✅✅ [🗺] [✅]"},
        {"sw/émoji ⇄ → ✓ \uFE0F 🗻", "sw/émoji ⇄ → ✓ \uFE0F 🗻", "sw/émoji ⇄ → ✓ \uFE0F 🗻"},
        {"\xf0\x9f\x97 cut short, \xe2\x9c", "\xf0\x9f\x97 cut short, \xe2\x9c",
         "\xf0\x9f\x97 cut short, \xe2\x9c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(render(c.markup, PLAIN), c.without_emoji);
        EXPECT_EQ(render(c.markup, {.colour = false, .emoji = true}), c.with_emoji);
    }
    // Colours and ASCII symbols together: a terminal in the C locale.
    EXPECT_EQ(render("✅ [green]emitted:[/] x", {.colour = true, .emoji = false}),
              "OK \x1b[32memitted:\x1b[0m x");
}

TEST(DecideTest, ColourOnATerminalOfAKnownKindWithoutNoColorAndEmojiOnlyInUtf8) {
    struct Case {
        const char* name;
        Surroundings surroundings;
        Rendering expected;
    };
    const std::optional<std::string> unset;
    // An empty NO_COLOR still turns colour off, whereas an empty TERM acts like a missing one. The
    // rows with a codeset other than UTF-8 keep their colour: emoji need colour, but colour does
    // not need emoji.
    const Case cases[] = {
        {"terminal, xterm, UTF-8", {true, unset, "xterm-256color", "UTF-8"}, FULL},
        {"codeset spelt utf8", {true, unset, "xterm", "utf8"}, FULL},
        {"not a terminal", {false, unset, "xterm", "UTF-8"}, PLAIN},
        {"NO_COLOR=1", {true, "1", "xterm", "UTF-8"}, PLAIN},
        {"NO_COLOR set empty", {true, "", "xterm", "UTF-8"}, PLAIN},
        {"TERM=dumb", {true, unset, "dumb", "UTF-8"}, PLAIN},
        {"TERM empty", {true, unset, "", "UTF-8"}, PLAIN},
        {"TERM unset", {true, unset, unset, "UTF-8"}, PLAIN},
        {"C locale", {true, unset, "xterm", "ANSI_X3.4-1968"}, {.colour = true, .emoji = false}},
        {"Latin-1 locale", {true, unset, "linux", "ISO-8859-1"}, {.colour = true, .emoji = false}},
        {"locale not installed", {true, unset, "xterm", ""}, {.colour = true, .emoji = false}},
        {"UTF-8 into a pipe", {false, unset, unset, "UTF-8"}, PLAIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendering r = decide(c.surroundings);
        // Compared flag by flag, so a failure tells which of the two is wrong.
        EXPECT_EQ(r.colour, c.expected.colour);
        EXPECT_EQ(r.emoji, c.expected.emoji);
    }
}

// The locale comes from LC_ALL, else LC_CTYPE, else LANG (an empty value counts as unset), as
// the C library takes it, and asking for it leaves the process's own locale alone.
TEST(LocaleCodesetTest, FollowsTheEnvironmentAsTheCLibraryDoes) {
    struct Case {
        std::optional<std::string> lc_all, lc_ctype, lang;
        const char* codeset;
    };
    const std::optional<std::string> unset;
    // The variables disagree within a row, so that the winner shows in the result: with LC_CTYPE
    // "C.UTF-8" and LANG "C" the answer is UTF-8, and with LC_ALL "C" on top of two UTF-8 values
    // it is ASCII, which glibc calls "ANSI_X3.4-1968". The last row names a locale that does not
    // exist, so newlocale() fails and the codeset is empty.
    const Case cases[] = {
        {unset, unset, unset, "ANSI_X3.4-1968"},
        {unset, unset, "C.UTF-8", "UTF-8"},
        {unset, "C.UTF-8", "C", "UTF-8"},
        {unset, "C", "C.UTF-8", "ANSI_X3.4-1968"},
        {"C", "C.UTF-8", "C.UTF-8", "ANSI_X3.4-1968"},
        {"C.UTF-8", "C", "C", "UTF-8"},
        {"", "C.UTF-8", "C", "UTF-8"},
        {"POSIX", unset, "C.UTF-8", "ANSI_X3.4-1968"},
        {unset, unset, "xx_NOWHERE.UTF-8", ""},
    };
    // A null locale argument only asks. The answer is copied because a later setlocale() call may
    // overwrite the returned string.
    const std::string before = ::setlocale(LC_ALL, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lc_all.value_or("-") + " " + c.lc_ctype.value_or("-") + " " +
                     c.lang.value_or("-"));
        // All three variables are given in each row, so the environment of the test run cannot
        // decide a case.
        ScopedEnv env({{"LC_ALL", c.lc_all}, {"LC_CTYPE", c.lc_ctype}, {"LANG", c.lang}});
        EXPECT_EQ(locale_codeset(), c.codeset);
    }
    EXPECT_EQ(::setlocale(LC_ALL, nullptr), before);
}

TEST(SurroundingsTest, TakenFromTheDescriptorAndTheEnvironment) {
    int master = -1, slave = -1;
    // The slave end is a terminal wherever the tests' own output goes, which makes isatty()
    // predictable.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        // LC_ALL alone settles the codeset, as it outranks LC_CTYPE and LANG.
        ScopedEnv env({{"NO_COLOR", std::nullopt}, {"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}});
        const Surroundings terminal = surroundings_of(slave);
        EXPECT_TRUE(terminal.is_terminal);
        EXPECT_EQ(terminal.no_color, std::nullopt);
        EXPECT_EQ(terminal.term, "xterm");
        EXPECT_EQ(terminal.codeset, "UTF-8");
        EXPECT_EQ(decide(terminal), FULL);
        // The same environment with a pipe: TERM and the locale would allow both flags, and only
        // the missing terminal takes them away.
        EXPECT_FALSE(surroundings_of(fds[1]).is_terminal);
        EXPECT_EQ(decide(surroundings_of(fds[1])), PLAIN);
    }
    {
        ScopedEnv env({{"NO_COLOR", ""}, {"TERM", std::nullopt}});
        const Surroundings terminal = surroundings_of(slave);
        // Must be an empty string and not nullopt, because decide() treats the two differently.
        EXPECT_EQ(terminal.no_color, "");
        EXPECT_EQ(terminal.term, std::nullopt);
    }
    for (int fd : {master, slave, fds[0], fds[1]}) ::close(fd);
}

// Reads what is in the pipe now, in one read (a single write arrives as one chunk).
std::string read_once(int fd) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // End of file and a failed read both give an empty string.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(ConsoleTest, EachPrintIsOneWholeLine) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Both texts are short enough for the pipe's buffer, so the writes finish before anything is
    // read. The line break inside the first text is kept, and print() adds its own after it.
    Console(fds[1], PLAIN).print("✅ [blue]one[/]\ntwo");
    Console(fds[1], FULL).print("✅ [dim]three[/]");
    ::close(fds[1]);
    EXPECT_EQ(read_once(fds[0]), "OK one\ntwo\n✅ \x1b[2mthree\x1b[0m\n");
    ::close(fds[0]);
}

}  // namespace
}  // namespace kit::console

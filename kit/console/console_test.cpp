#include "kit/console/console.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/scoped_env.hpp"

namespace kit::console {
namespace {

using testing_support::ScopedEnv;

TEST(RenderTest, TagsBecomeStylesOrDisappear) {
    struct Case {
        const char* markup;
        const char* plain;
        const char* styled;
    };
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
        {"🗺  ✅ émoji", "🗺  ✅ émoji", "🗺  ✅ émoji"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(render(c.markup, false), c.plain);
        EXPECT_EQ(render(c.markup, true), c.styled);
    }
}

// Reads what is in the pipe now, in one read (a single write arrives as one chunk).
std::string read_once(int fd) {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(ConsoleTest, EachPrintIsOneWholeLine) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Console(fds[1], false).print("[blue]one[/]\ntwo");
    Console(fds[1], true).print("[dim]three[/]");
    ::close(fds[1]);
    EXPECT_EQ(read_once(fds[0]), "one\ntwo\n\x1b[2mthree\x1b[0m\n");
    ::close(fds[0]);
}

TEST(ConsoleTest, ColourOnlyOnATerminalWithoutNoColor) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        ScopedEnv env({{"NO_COLOR", std::nullopt}});
        EXPECT_TRUE(colour_wanted(slave));
        EXPECT_FALSE(colour_wanted(fds[1]));
    }
    for (const char* value : {"", "1"}) {
        SCOPED_TRACE(value);
        ScopedEnv env({{"NO_COLOR", value}});
        EXPECT_FALSE(colour_wanted(slave));
    }
    for (int fd : {master, slave, fds[0], fds[1]}) ::close(fd);
}

}  // namespace
}  // namespace kit::console

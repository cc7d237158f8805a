// `cvr linux mmap` as a user runs it in a copy of the example project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/quote.hpp"
#include "support/version.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using testing_support::RunResult;
using testing_support::TempDir;

// What `cvr linux mmap` prints for a script of `kb` KB, with or without colours and emoji.
std::string report(const std::string& kb, bool colour, bool emoji) {
    // The reset code closes each styled stretch, so spaces and paths written between two calls
    // carry no style. Without colours even the reset is left out and the text comes back as it
    // was.
    const auto styled = [colour](const char* sgr, const std::string& text) {
        return colour ? "\x1b[" + std::string(sgr) + "m" + text + "\x1b[0m" : text;
    };
    // The spaces after "YAML:" (three) and "Output:" (one) stand outside the styled label. They
    // line the two paths up and put the reset code right before the spaces, where the markup test
    // further down looks for it. The emoji flag changes just the two marks: "🗺" or "*", and "✅" or
    // "OK".
    return std::string(emoji ? "🗺" : "*") + "  " +
           styled("34", "Generating Vivado address-map TCL from YAML...") + "\n   " +
           styled("2", "YAML:") + "   sw/linux/system_memory_map.yml\n   " +
           styled("2", "Output:") + " sw/linux/gen/update_address_map.tcl\n" +
           (emoji ? "✅" : "OK") + " " + styled("32", "Address-map TCL emitted:") +
           " sw/linux/gen/update_address_map.tcl " + styled("2", "(" + kb + " KB)") + "\n   " +
           styled("2", "Source it inside Vivado (project open) to update BD address segments.") +
           "\n";
}

// The first message as it looks off a terminal, equal to the start of report() without colours and
// emoji. cvr prints it before it looks for the memory map, so a run that fails after that has
// exactly this on standard output.
const std::string FIRST =
    "*  Generating Vivado address-map TCL from YAML...\n"
    "   YAML:   sw/linux/system_memory_map.yml\n"
    "   Output: sw/linux/gen/update_address_map.tcl\n";

using Env = std::map<std::string, std::optional<std::string>>;

// Pairs the shared terminal runner with a working directory and an environment. An empty result
// means that no pseudo-terminal could be had, not that the program failed, so callers test it
// before they read the status.
std::optional<RunResult> run_on_terminal(const fs::path& program,
                                         const std::vector<std::string>& args, const fs::path& cwd,
                                         const Env& env) {
    return testing_support::run_on_terminal(program, args, testing_support::in_dir(cwd, env));
}

// GoogleTest builds a new fixture for each test, so a test has its own temporary directory and
// example project and may rewrite or delete files there without an effect on the others.
class CvrTest : public ::testing::Test {
  protected:
    // The copy has to be recursive, since the memory map lies several directories down. The
    // example holds no sw/linux/gen, which the help and usage tests take as proof that nothing was
    // written.
    void SetUp() override { fs::copy(EXAMPLE_PROJECT, proj(), fs::copy_options::recursive); }
    fs::path proj() const { return tmp_ / "proj"; }
    fs::path script() const { return proj() / "sw/linux/gen/update_address_map.tcl"; }
    RunResult cvr(const std::vector<std::string>& args, Env env = {}) const {
        // emplace() leaves an entry that is already there, so a test's own NO_COLOR wins.
        // Otherwise the variable is removed, and a NO_COLOR in the environment of the test run
        // cannot change the result.
        env.emplace("NO_COLOR", std::nullopt);
        return testing_support::run_program(CVR, args, testing_support::in_dir(proj(), env));
    }
    // The script's size as the second message shows it.
    std::string script_kb() const {
        // One decimal, in units of 1024 bytes: a script of 2560 bytes reads "2.5". The script must
        // exist, as fs::file_size() throws for a missing file, so callers first assert that the
        // run succeeded.
        char kb[32];
        std::snprintf(kb, sizeof kb, "%.1f", static_cast<double>(fs::file_size(script())) / 1024.0);
        return kb;
    }
    TempDir tmp_;
};

// Into a pipe the report is plain ASCII, whatever the terminal type and locale would allow.
TEST_F(CvrTest, LinuxMmapWritesTheScriptAndReportsItPlainOffATerminal) {
    const RunResult r = cvr({"linux", "mmap"}, {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}});
    // ASSERT leaves the test here on a failed run; otherwise script_kb() on the next line would
    // throw over the missing script.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, report(script_kb(), false, false));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    // The cast matters where char is signed: the first byte of "🗺", 0xF0, would be -16 there and
    // pass as smaller than 0x80.
    EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
    })) << r.out;
}

// On a terminal: colours unless NO_COLOR is set (empty too) or TERM is dumb or unset; emoji only
// with colours in a UTF-8 locale (LC_ALL, else LC_CTYPE, else LANG).
TEST_F(CvrTest, OnATerminalColoursAndEmojiFollowTermNoColorAndTheLocale) {
    // A row gives the variables that decide the style and the two results expected from them.
    // Colour and emoji are separate because the C locale keeps the first and drops the second.
    struct Case {
        const char* name;
        Env env;
        bool colour, emoji;
    };
    // An empty optional removes the variable, unlike an empty string, which sets it to nothing.
    // The LANG row needs LC_ALL and LC_CTYPE removed, because either would be consulted before
    // LANG.
    const std::optional<std::string> unset;
    const Case cases[] = {
        {"xterm, C.UTF-8", {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}}, true, true},
        {"LANG=C.UTF-8",
         {{"TERM", "xterm"}, {"LC_ALL", unset}, {"LC_CTYPE", unset}, {"LANG", "C.UTF-8"}},
         true,
         true},
        {"LC_ALL=C", {{"TERM", "xterm"}, {"LC_ALL", "C"}, {"LANG", "C.UTF-8"}}, true, false},
        {"TERM=dumb", {{"TERM", "dumb"}, {"LC_ALL", "C.UTF-8"}}, false, false},
        {"TERM unset", {{"TERM", unset}, {"LC_ALL", "C.UTF-8"}}, false, false},
        {"NO_COLOR=", {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}, {"NO_COLOR", ""}}, false, false},
        {"NO_COLOR=1", {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}, {"NO_COLOR", "1"}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Env env = c.env;
        // Rows without a NO_COLOR of their own get it removed, or one inherited from the caller
        // would turn their expected colours off; the two rows that set it keep their value.
        env.emplace("NO_COLOR", std::nullopt);
        // Deletes the script of the row before, so the size compared below belongs to this run. On
        // the first row there is nothing to delete, and fs::remove() then returns false without
        // throwing.
        fs::remove(script());
        const auto r = run_on_terminal(CVR, {"linux", "mmap"}, proj(), env);
        // The skip leaves the whole test, not just this row.
        if (!r) GTEST_SKIP() << "no pseudo-terminal";
        ASSERT_EQ(r->status, 0) << r->out;
        // Equality also fixes the line ends: report() has a bare "\n", so a "\r" in the captured
        // terminal output would fail the row.
        EXPECT_EQ(r->out, report(script_kb(), c.colour, c.emoji));
    }
}

// On a styled terminal a path from project.yml is still plain text: its brackets are shown, its
// control characters quoted, and no style sequence stands around it.
TEST_F(CvrTest, APathWithMarkupOrAControlCharacterIsPlainTextOnATerminal) {
    // Colours have to be on here, or markup in a path could not show up as a style and the test
    // would prove nothing. The run does not go through cvr(), so NO_COLOR is removed by hand.
    const Env env = {{"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"}, {"NO_COLOR", std::nullopt}};
    struct Case {
        const char* config;
        std::string yaml;   // after "YAML:"
        std::string error;  // after "memory map not found: "
    };
    // Neither map exists, so a run shows its path twice: as configured in the first message, and
    // joined to the project root in the failure. The "\\r" reaches the file as a backslash and an
    // r, which YAML's double quotes turn into a real carriage return; that path is shown in
    // quotes, the other one bare.
    const Case cases[] = {
        {"memory_map: \"sw/[red]x[/]/m.yml\"\n", "sw/[red]x[/]/m.yml",
         proj().string() + "/sw/[red]x[/]/m.yml"},
        {"memory_map: \"sw/[bold]x\\r.yml\"\n", "\"sw/[bold]x\\r.yml\"",
         "\"" + proj().string() + "/sw/[bold]x\\r.yml\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        tmp_.write("proj/project.yml", c.config);
        const auto r = run_on_terminal(CVR, {"linux", "mmap"}, proj(), env);
        if (!r) GTEST_SKIP() << "no pseudo-terminal";
        EXPECT_EQ(r->status, 1);
        // The reset that closes the label, three spaces, the path and the line end must stand
        // together, which leaves no room for a style sequence before or after the path.
        EXPECT_NE(r->out.find("YAML:\x1b[0m   " + c.yaml + "\n"), std::string::npos) << r->out;
        // The failure is looked for in out as well, because on a terminal both streams arrive as
        // one text.
        EXPECT_NE(r->out.find("memory map not found: " + c.error + ": No such file"),
                  std::string::npos)
            << r->out;
        EXPECT_EQ(r->out.find('\r'), std::string::npos) << r->out;
        // 31 is red and 1 is bold, what "[red]" and "[bold]" would give if they were read as
        // markup. The report's own codes are 34, 2 and 32, so it does not trip these two checks
        // itself.
        EXPECT_EQ(r->out.find("\x1b[31m"), std::string::npos) << r->out;
        EXPECT_EQ(r->out.find("\x1b[1m"), std::string::npos) << r->out;
    }
}

// Runs the generated script in a plain Tcl interpreter against stub commands that record the
// calls, so its syntax and its assignments are checked without Vivado.
TEST_F(CvrTest, GeneratedExampleScriptRunsInTclsh) {
    if (!testing_support::have_command("tclsh")) GTEST_SKIP() << "tclsh is not installed";
    ASSERT_EQ(cvr({"linux", "mmap"}).status, 0);
    // The example design as Vivado would hold it: every slave there, the LEDs already assigned.
    const std::string harness = "source {" + std::string(TCL_STANDINS) + R"(}
stub::design kr260_system
stub::space zynq_ultra_ps_e_0/Data
foreach s {axi_gpio_leds/S_AXI/Reg motor/pwm_gen_0/s_axi_ctrl/Reg motor/encoder_0/s_axi_ctrl/Reg
    axi_uartlite_0/S_AXI/Reg axi_iic_0/S_AXI/Reg axi_intc_0/s_axi/Reg axi_dma_0/S_AXI_LITE/Reg
    axi_bram_ctrl_0/S_AXI/Mem0 video/axi_bram_ctrl_1/S_AXI/Mem0} {stub::slave $s}
stub::assigned zynq_ultra_ps_e_0/Data axi_gpio_leds/S_AXI/Reg 0xA0000000 64K
source sw/linux/gen/update_address_map.tcl
foreach c $::stub::changes {puts "CALL $c"}
foreach f $::stub::failures {puts "STUB $f"}
)";
    // The harness lies beside the project while tclsh runs inside it, because its last "source"
    // names the generated script relative to the working directory.
    tmp_.write("harness.tcl", harness);
    // The shell finds tclsh on PATH. The harness path goes in as "$0", so characters in it are not
    // read as shell syntax.
    const RunResult r = testing_support::run_program(
        "/bin/sh", {"-c", "exec tclsh \"$0\"", (tmp_ / "harness.tcl").string()},
        testing_support::in_dir(proj()));
    ASSERT_EQ(r.status, 0) << r.err;
    // The harness declares nine slaves and assigns one of them, the LEDs, just as the map wants
    // it: 9 - 1 = 8 changed, 1 unchanged.
    EXPECT_NE(r.out.find("address map: 8 changed, 1 unchanged, 0 problem(s)\n"), std::string::npos)
        << r.out;
    // This segment starts at 0x400000000, which is 16 GiB, so the offset needs more than 32 bits;
    // cut to 32 bits it would be 0.
    EXPECT_NE(
        r.out.find(
            "CALL assign_bd_address -offset 0x000400000000 -range 0x00100000 -target_address_space "
            "zynq_ultra_ps_e_0/Data video/axi_bram_ctrl_1/S_AXI/Mem0 -force\n"),
        std::string::npos)
        << r.out;
    // The one segment already assigned fits, so nothing may be altered with set_property. A "STUB
    // " line would carry a failure recorded by the stub commands.
    EXPECT_EQ(r.out.find("CALL set_property"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("STUB "), std::string::npos) << r.out;
}

TEST_F(CvrTest, MissingMemoryMapFailsAfterTheFirstMessage) {
    fs::remove(proj() / "sw/linux/system_memory_map.yml");
    const RunResult r = cvr({"linux", "mmap"});
    EXPECT_EQ(r.status, 1);
    // Standard output keeps the relative path of the first message, while the failure on standard
    // error gives the absolute one.
    EXPECT_EQ(r.out, FIRST);
    EXPECT_EQ(r.err, "cvr: file-not-found failure: memory map not found: " + proj().string() +
                         "/sw/linux/system_memory_map.yml: No such file or directory\n");
    EXPECT_FALSE(fs::exists(proj() / "sw/linux/gen/update_address_map.tcl"));
}

TEST_F(CvrTest, BadMemoryMapNamesFileLineAndField) {
    tmp_.write("proj/sw/linux/system_memory_map.yml",
               "address_spaces: [{name: apu, master: ps/Data}]\nperipherals:\n  - {cell: g, "
               "interface: S, base: 0, range: 3K}\n");
    const RunResult r = cvr({"linux", "mmap"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              proj().string() +
                  "/sw/linux/system_memory_map.yml:3:45: error: peripherals[0] (g): range: 0xc00 "
                  "is not a power of two\n  - {cell: g, interface: S, base: 0, range: 3K}\n" +
                  std::string(44, ' ') + "^\n");
}

// The paths in cvr's operating-system failures are shown by the one quoting, so a project root
// whose name holds an escape sequence cannot style or forge a line of them.
TEST_F(CvrTest, PathsInOperatingSystemFailuresAreQuoted) {
    const fs::path root = tmp_ / "p\x1b[31mroj\rx";
    fs::copy(EXAMPLE_PROJECT, root, fs::copy_options::recursive);
    const std::string map = support::quote_path((root / "sw/linux/system_memory_map.yml").string());
    struct Case {
        const char* name;
        std::function<void()> lay_out;
        std::string err;
    };
    // The lambdas hold root by reference and run later, in the loop; the expected texts are built
    // here, before any of the layouts exists.
    const Case cases[] = {
        {"the directory of generated files is a file",
         [&] { tmp_.write(fs::relative(root / "sw/linux/gen", tmp_.path()), ""); },
         "cvr: operating-system failure: cannot make the directory " +
             support::quote_path((root / "sw/linux/gen").string()) + ": Not a directory\n"},
        {"the memory map is a directory",
         [&] {
             // The regular file goes first, since create_directory() cannot put a directory where
             // a file stands.
             fs::remove(root / "sw/linux/system_memory_map.yml");
             fs::create_directory(root / "sw/linux/system_memory_map.yml");
         },
         "cvr: operating-system failure: memory map " + map +
             " is not a regular file: Is a directory\n"},
        {"the memory map is missing", [&] { fs::remove(root / "sw/linux/system_memory_map.yml"); },
         "cvr: file-not-found failure: memory map not found: " + map +
             ": No such file or directory\n"},
        // The script is written through the directory held; the failure names it as it is known.
        {"the script's name is a directory",
         [&] { fs::create_directories(root / "sw/linux/gen/update_address_map.tcl"); },
         "cvr: operating-system failure: cannot write " +
             support::quote_path((root / "sw/linux/gen/update_address_map.tcl").string()) +
             ": Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A layout starts from an untouched copy, because the one before left something missing or
        // in the way. lay_out() has to come after the copy, or remove_all() would undo it.
        fs::remove_all(root);
        fs::copy(EXAMPLE_PROJECT, root, fs::copy_options::recursive);
        c.lay_out();
        // cvr() runs in proj(), so this other root needs the runner itself and its own removal of
        // NO_COLOR.
        const RunResult r = testing_support::run_program(
            CVR, {"linux", "mmap"}, testing_support::in_dir(root, {{"NO_COLOR", std::nullopt}}));
        EXPECT_EQ(r.status, 1);
        // FIRST holds no trace of the odd root, since its paths are relative to it.
        EXPECT_EQ(r.out, FIRST);
        EXPECT_EQ(r.err, c.err);
        // The paths in c.err come from support::quote_path() too. These two checks look at the
        // bytes themselves and would notice if the quoting let the escape or the carriage return
        // through.
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(r.err.find('\r'), std::string::npos);
    }
}

// Without /proc (a bare chroot) the held directory cannot be named to the generator, which
// writes by path: the step stops there instead of writing where such a path leads.
TEST_F(CvrTest, WithoutProcTheScriptIsNotWrittenElsewhere) {
#ifdef TESTS_UNDER_SANITIZERS
    GTEST_SKIP() << "the sanitizers' runtime needs /proc: cvr without /proc is checked in the "
                    "default build";
#endif
    // The unmount must succeed before cvr starts, hence the &&, or the test would run with /proc
    // still there. Under unshare -m it acts in a mount namespace of its own and leaves the
    // machine's /proc alone. The single quotes hold as long as the path of cvr contains none.
    const std::string run = "umount -l /proc && exec '" + std::string(CVR) + "' linux mmap";
    // A trial of the unmount alone tells a lack of privileges from a failure of cvr.
    const RunResult probe = testing_support::run_program(
        "/usr/bin/unshare", {"-m", "/bin/sh", "-c", "umount -l /proc"});
    if (probe.status != 0)
        GTEST_SKIP() << "/proc cannot be unmounted in a mount namespace here: unchecked";
    const RunResult r =
        testing_support::run_program("/usr/bin/unshare", {"-m", "/bin/sh", "-c", run},
                                     testing_support::in_dir(proj(), {{"NO_COLOR", std::nullopt}}));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, FIRST);
    EXPECT_EQ(r.err, "cvr: file-not-found failure: cannot write in " +
                         support::quote_path((proj() / "sw/linux/gen").string()) +
                         ": /proc/self/fd does not lead to it (is /proc mounted?): No such file "
                         "or directory\n");
    EXPECT_FALSE(fs::exists(script()));
}

// The help texts are compared whole, both as the output of -h and --help and behind the error line
// of a rejected command line, so a changed word in cvr's help is changed here once for both tests.
const std::string TOP_HELP =
    "usage: cvr [-h] [--version] COMMAND ...\n"
    "\n"
    "The kit's command-line tool, as far as the embedded-Linux memory-map step needs it.\n"
    "\n"
    "commands:\n"
    "  linux mmap   write sw/linux/gen/update_address_map.tcl from the YAML memory map that\n"
    "               project.yml names under memory_map, by default\n"
    "               sw/linux/system_memory_map.yml (run it in the project root)\n"
    "\n"
    "options:\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n";

const std::string LINUX_HELP =
    "usage: cvr linux [-h] STEP\n"
    "\n"
    "The embedded-Linux steps.\n"
    "\n"
    "steps:\n"
    "  mmap         write sw/linux/gen/update_address_map.tcl from the YAML memory map that\n"
    "               project.yml names under memory_map, by default\n"
    "               sw/linux/system_memory_map.yml (run it in the project root)\n"
    "\n"
    "options:\n"
    "  -h, --help   show this help and exit\n";

// The mmap level knows -h and --help and no other option, so even --version is rejected there,
// with this text.
const std::string MMAP_HELP =
    "usage: cvr linux mmap [-h]\n"
    "\n"
    "Writes the Vivado address-map script sw/linux/gen/update_address_map.tcl from the YAML\n"
    "memory map that project.yml names under memory_map, by default\n"
    "sw/linux/system_memory_map.yml. Run it in the project root; then, in Vivado with the\n"
    "project and its block design open: source sw/linux/gen/update_address_map.tcl\n"
    "\n"
    "options:\n"
    "  -h, --help   show this help and exit\n";

// Labels a table row in the failure output. The arguments are joined without quoting, so the text
// is for reading and not for a shell; an empty list gives "cvr".
std::string shown(const std::vector<std::string>& args) {
    std::string text = "cvr";
    for (const std::string& a : args) text += " " + a;
    return text;
}

// Every level answers -h and --help, and cvr itself --version, where the parser meets them;
// nothing is run and nothing is written.
TEST_F(CvrTest, HelpOnEveryLevelAndTheVersion) {
    const std::string version = "cvr " + std::string(support::VERSION) + "\n";
    // Arguments are read from left to right and the first help or version option ends the parse:
    // "--version --help" gives the version, and "linux --help bogus" does not get as far as the
    // unknown word. The level reached decides which help is shown.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-h"}, TOP_HELP},
        {{"--help"}, TOP_HELP},
        {{"--help", "linux", "mmap"}, TOP_HELP},
        {{"linux", "-h"}, LINUX_HELP},
        {{"linux", "--help"}, LINUX_HELP},
        {{"linux", "--help", "bogus"}, LINUX_HELP},
        {{"linux", "mmap", "-h"}, MMAP_HELP},
        {{"linux", "mmap", "--help"}, MMAP_HELP},
        {{"linux", "mmap", "--help", "extra"}, MMAP_HELP},
        {{"--version"}, version},
        {{"--version", "linux", "mmap"}, version},
        {{"--version", "--help"}, version},
    };
    for (const auto& [args, out] : cases) {
        SCOPED_TRACE(shown(args));
        const RunResult r = cvr(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, "");
    }
    // One row is "--help linux mmap": had the step run after the help, this directory would exist
    // now.
    EXPECT_FALSE(fs::exists(proj() / "sw/linux/gen"));
}

// A rejected command line: one error line, then the help of the level where it went wrong, on
// standard error; status 2.
TEST_F(CvrTest, RejectedCommandLinesGetTheUsageOfTheirLevel) {
    // Order decides here too: in "linux mmap extra --help" the extra argument comes first, so
    // --help no longer counts. A hint needs a close match: "mapp" gets 'mmap', "mm" gets none.
    // "--version" belongs to the top level and is unknown below it. An unknown word that holds an
    // escape byte is shown in quotes, with the byte as \033.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "cvr: no command given\n" + TOP_HELP},
        {{"build"}, "cvr: unknown command 'build'\n" + TOP_HELP},
        {{"-x", "linux", "mmap"}, "cvr: unknown option '-x'\n" + TOP_HELP},
        {{"--versio"}, "cvr: unknown option '--versio'; did you mean '--version'?\n" + TOP_HELP},
        {{"linx", "mmap"}, "cvr: unknown command 'linx'; did you mean 'linux'?\n" + TOP_HELP},
        {{"linux", "mapp"}, "cvr: linux: unknown step 'mapp'; did you mean 'mmap'?\n" + LINUX_HELP},
        {{"linux", "mm"}, "cvr: linux: unknown step 'mm'\n" + LINUX_HELP},
        {{"--hepl"}, "cvr: unknown option '--hepl'; did you mean '--help'?\n" + TOP_HELP},
        {{"linux", "mmap", "--hlep"},
         "cvr: linux mmap: unknown option '--hlep'; did you mean '--help'?\n" + MMAP_HELP},
        {{"li\x1b[2Jnux"}, "cvr: unknown command '\"li\\033[2Jnux\"'\n" + TOP_HELP},
        {{"linux"}, "cvr: linux: no step given\n" + LINUX_HELP},
        {{"linux", "crosscheck"}, "cvr: linux: unknown step 'crosscheck'\n" + LINUX_HELP},
        {{"linux", "--version"}, "cvr: linux: unknown option '--version'\n" + LINUX_HELP},
        {{"linux", "mmap", "extra"}, "cvr: linux mmap: takes no arguments\n" + MMAP_HELP},
        {{"linux", "mmap", "extra", "--help"}, "cvr: linux mmap: takes no arguments\n" + MMAP_HELP},
        {{"linux", "mmap", "--version"},
         "cvr: linux mmap: unknown option '--version'\n" + MMAP_HELP},
    };
    for (const auto& [args, err] : cases) {
        SCOPED_TRACE(shown(args));
        const RunResult r = cvr(args);
        // Status 2 sets a wrong command line apart from a step that ran and failed, which gives 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, err);
    }
    EXPECT_FALSE(fs::exists(proj() / "sw/linux/gen"));
}

// Output nobody can read (a reader gone, a full disk, no standard output at all) is one failure
// line on standard error and status 1, never a silent death by SIGPIPE, for both programs.
TEST_F(CvrTest, UnwritableStandardOutputIsOneFailureLine) {
    using testing_support::Output;
    // Pairs each unusable output with the errno its write gives; the message is expected to end in
    // the text of that number.
    const struct {
        Output output;
        int err;
    } outputs[] = {{Output::reader_gone, EPIPE}, {Output::full, ENOSPC}, {Output::closed, EBADF}};
    // program is the name expected before the colon of the failure line, path the executable to
    // start. Help and version are in the table because they can fail to print just as the step
    // can.
    const struct {
        const char* program;
        std::string path;
        std::vector<std::string> args;
    } runs[] = {
        {"cvr", CVR, {"--help"}},
        {"cvr", CVR, {"--version"}},
        {"cvr", CVR, {"linux", "mmap"}},
        {"mmap_locator", MMAP_LOCATOR, {}},
        {"mmap_locator", MMAP_LOCATOR, {"--version"}},
    };
    // Three outputs times five runs make 15 combinations, whose failure lines differ just in the
    // program's name and the strerror() text.
    for (const auto& [output, err] : outputs) {
        for (const auto& run : runs) {
            // An empty argument list has no args[0] to show, hence the test before the index.
            SCOPED_TRACE(std::string(run.program) + " " + std::to_string(err) + " " +
                         (run.args.empty() ? "" : run.args[0]));
            testing_support::RunOptions o = testing_support::in_dir(proj(), {{"NO_COLOR", "1"}});
            o.output = output;
            const RunResult r = testing_support::run_program(run.path, run.args, o);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, std::string(run.program) +
                                 ": operating-system failure: cannot write output: " +
                                 std::strerror(err) + "\n");
        }
    }
}

}  // namespace

// What the programs say about a kit YAML file that is well-formed but wrong, as compilers write
// it ("<file>:<line>:<column>: error: <message>", the source line and a caret): type and shape
// failures at their place; every problem of a memory map in one run; an unknown key close to one
// the program reads gets a warning with a did-you-mean (no failure); the parser's own texts
// reach the user in our words only.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "support/version.hpp"
#include "tests/mmap/kit_project.hpp"

namespace {

using kit_project::CVR_FIRST;
using kit_project::diagnostic;
using kit_project::expect_refused;
using kit_project::KitProject;
using kit_project::RECORDING_HOOK;
using testing_support::RunResult;
using testing_support::write_file;
namespace fs = std::filesystem;

using Diagnostics = KitProject;

// Positions in run_all().
constexpr size_t LOCATOR_RUN = 0, CVR_RUN = 1, SHIM_RUN = 2;

const std::string MAP_HEAD = "address_spaces:\n  - name: apu\n    master: ps/Data\nperipherals:\n";

TEST_F(Diagnostics, TypeFailuresNameFileLineAndColumn) {
    const fs::path file = project_file();
    const fs::path target = proj() / "t.yml";
    // Of the three programs that run_all() starts, a row looks at one: prebuild_shim for hooks and
    // target_config, cvr for memory_map. An empty target makes t.yml an empty file.
    struct Case {
        const char* project;
        const char* target;  // t.yml, when the project points to it
        size_t program;
        std::string err;
    };
    // The column is that of the value, not of the key: in "  pre_build: 42" two spaces, the ten
    // characters of "pre_build:" and one space put 42 at column 14. Where the hooks come through
    // target_config, the place named is in t.yml and not in project.yml.
    const Case cases[] = {
        {"hooks:\n  pre_build: 42\n", "", SHIM_RUN,
         diagnostic(file, 2, 14,
                    "'hooks.pre_build' must be a command or a list of commands, not an integer",
                    "  pre_build: 42")},
        {"hooks:\n  pre_build:\n    - echo \"a: b\"\n", "", SHIM_RUN,
         diagnostic(file, 3, 7,
                    "'hooks.pre_build' item 1 must be a command text, not a mapping (': ' in an "
                    "unquoted command makes a mapping: quote the whole command)",
                    "    - echo \"a: b\"")},
        {"hooks: [make]\n", "", SHIM_RUN,
         diagnostic(file, 1, 8, "'hooks' must be a mapping from stage to commands, not a list",
                    "hooks: [make]")},
        {"target_config: [t.yml]\n", "", SHIM_RUN,
         diagnostic(file, 1, 16, "'target_config' must be a text (a path), not a list",
                    "target_config: [t.yml]")},
        {"memory_map: [a.yml]\n", "", CVR_RUN,
         diagnostic(file, 1, 13, "'memory_map' must be a text (a path), not a list",
                    "memory_map: [a.yml]")},
        {"target_config: t.yml\n", "hooks:\n  pre_build: 42\n", SHIM_RUN,
         diagnostic(target, 2, 14,
                    "'hooks.pre_build' must be a command or a list of commands, not an integer",
                    "  pre_build: 42")},
        // A byte-order mark is no column; a lone CR ends a line.
        {"\xEF\xBB\xBFmemory_map: [a.yml]\n", "", CVR_RUN,
         diagnostic(file, 1, 13, "'memory_map' must be a text (a path), not a list",
                    "memory_map: [a.yml]")},
        {"name: x\rmemory_map: [a.yml]\r", "", CVR_RUN,
         diagnostic(file, 2, 13, "'memory_map' must be a text (a path), not a list",
                    "memory_map: [a.yml]")},
        // Columns count characters: "é" is one.
        {"n\xC3\xA9: {memory_map: x}\nmemory_map: {\xC3\xA9: 1}\n", "", CVR_RUN,
         diagnostic(file, 2, 13, "'memory_map' must be a text (a path), not a mapping",
                    "memory_map: {\xC3\xA9: 1}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project);
        // Both files are written anew for each row, so a t.yml with bad hooks does not outlive its
        // row.
        write_file(project_file(), c.project);
        write_file(proj() / "t.yml", c.target);
        const RunResult r = run_all()[c.program].result;
        EXPECT_EQ(r.status, 1);
        // A value of the wrong type in project.yml stops cvr before its first message, so standard
        // output is empty. The failures of the memory map further down come later and follow
        // CVR_FIRST.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// One run reports every problem of the memory map that reading can go on after (wrong values,
// unknown and missing fields, unknown names, overlaps): each entry is read whatever the one
// before it held, and a name that no space has gets a hint.
TEST_F(Diagnostics, EveryProblemOfTheMemoryMapInOneRun) {
    // Without a memory_map key the programs fall back to the default map, the file that
    // memory_map() names.
    write_file(project_file(), "name: demo\n");
    write_file(memory_map(), MAP_HEAD +
                                 "  - name: leds\n    cell: gpio\n    interface: S_AXI\n"
                                 "    base: [0]\n    range: 4K\n"
                                 "  - cell: uart\n    interface: S_AXI\n    base: 0x1000\n"
                                 "    rnage: 4K\n"
                                 "  - cell: spi\n    interface: S_AXI\n    base: 0x2000\n"
                                 "    range: 4K\n    address_spaces: [apv]\n"
                                 "  - {cell: a1, interface: S, base: 0x10000, range: 64K}\n"
                                 "  - {cell: a2, interface: S, base: 0x18000, range: 4K}\n"
                                 "  - {cell: a3, interface: S, base: 0x1c000, range: 4K}\n");
    const RunResult r = run_all()[CVR_RUN].result;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, CVR_FIRST);
    EXPECT_EQ(r.err,
              diagnostic(memory_map(), 8, 11,
                         "peripherals[0] (leds): base: must be a non-empty text", "    base: [0]") +
                  diagnostic(memory_map(), 13, 5,
                             "peripherals[1] (uart): rnage: unknown field; did you mean 'range'?",
                             "    rnage: 4K") +
                  diagnostic(memory_map(), 10, 5, "peripherals[1] (uart): range: missing field",
                             "  - cell: uart") +
                  diagnostic(memory_map(), 18, 22,
                             "peripherals[2] (spi): address_spaces: no address space named 'apv'; "
                             "did you mean 'apu'?",
                             "    address_spaces: [apv]") +
                  diagnostic(memory_map(), 20, 36,
                             "peripherals[4] (a2): base: 0x18000-0x18fff overlaps a1 "
                             "(0x10000-0x1ffff, line 19) in 'apu'",
                             "  - {cell: a2, interface: S, base: 0x18000, range: 4K}") +
                  diagnostic(memory_map(), 21, 36,
                             "peripherals[5] (a3): base: 0x1c000-0x1cfff overlaps a1 "
                             "(0x10000-0x1ffff, line 19) in 'apu'",
                             "  - {cell: a3, interface: S, base: 0x1c000, range: 4K}"));
    EXPECT_FALSE(fs::exists(script()));

    // Past the limit, the rest are counted.
    std::string many = MAP_HEAD;
    // Each of the 23 entries counts one error, for its range. They also share a cell and a base,
    // but that adds no errors, or the number not shown would be greater than 23 - 20 = 3.
    for (int i = 0; i < 23; ++i) many += "  - {cell: c, interface: S, base: 0, range: 3}\n";
    write_file(memory_map(), many);
    const std::string err = run_all()[CVR_RUN].result.err;
    // Twenty errors of three lines (message, source line, caret) and one closing line with the
    // count make 61.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 20 * 3 + 1);
    // Starting the search two characters before the end skips the final line break, so rfind()
    // finds the one in front of the last line.
    EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1),
              memory_map().string() + ": error: 3 more errors not shown\n");
}

// Address spaces that name one master are one address space of the block design: what it
// cannot hold is refused where the user wrote it, naming the other segment's line and space,
// every such problem in one run, and the script of the last good map is left as it was.
TEST_F(Diagnostics, AddressSpacesOfOneMasterAreCheckedAsOne) {
    write_file(project_file(), "name: demo\n");
    // cvr would not write this text itself, so finding it unchanged at the end shows that the
    // failed run did not touch the file.
    write_file(script(), "# the last good script\n");
    // Three different faults under one master. left/gpio and right/gpio have separate addresses,
    // but both end in gpio and would share the name SEG_gpio_Reg. uart at 0xA0008000 lies inside
    // 0xA0000000-0xA000ffff, although it is listed in the other space. spi names no space and so
    // goes into both, which maps its segment twice.
    write_file(memory_map(),
               "address_spaces:\n  - {name: apu, master: ps/Data}\n"
               "  - {name: apu_hi, master: ps/Data, address_bits: 40}\n"
               "peripherals:\n"
               "  - cell: left/gpio\n    interface: S_AXI\n    base: 0xA0000000\n"
               "    range: 64K\n    address_spaces: [apu]\n"
               "  - cell: right/gpio\n    interface: S_AXI\n    base: 0xB0000000\n"
               "    range: 4K\n    address_spaces: [apu_hi]\n"
               "  - cell: uart\n    interface: S_AXI\n    base: 0xA0008000\n"
               "    range: 4K\n    address_spaces: [apu_hi]\n"
               "  - {cell: spi, interface: S_AXI, base: 0xC0000000, range: 4K}\n");
    // Shared by the three messages: without it a user could not tell why entries of two different
    // spaces clash.
    const std::string one_master =
        "; 'apu' and 'apu_hi' name the same master ps/Data, one address space in the block design";
    const RunResult r = run_all()[CVR_RUN].result;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, CVR_FIRST);
    // The last error points back to the very line it stands on, 20, because spi in 'apu_hi'
    // clashes with the same spi in 'apu'.
    EXPECT_EQ(r.err,
              diagnostic(memory_map(), 10, 11,
                         "peripherals[1] (right/gpio): cell: right/gpio/S_AXI/Reg would get the "
                         "master segment SEG_gpio_Reg of left/gpio/S_AXI/Reg in 'apu' on line 5" +
                             one_master +
                             " (Vivado names it after the last part of the cell and the segment: "
                             "rename a cell)",
                         "  - cell: right/gpio") +
                  diagnostic(memory_map(), 17, 11,
                             "peripherals[2] (uart): base: 0xa0008000-0xa0008fff overlaps "
                             "left/gpio (0xa0000000-0xa000ffff, line 5) in 'apu'" +
                                 one_master,
                             "    base: 0xA0008000") +
                  diagnostic(memory_map(), 20, 12,
                             "peripherals[3] (spi): cell: spi/S_AXI/Reg is already mapped in "
                             "'apu' on line 20" +
                                 one_master,
                             "  - {cell: spi, interface: S_AXI, base: 0xC0000000, range: 4K}"));
    EXPECT_EQ(testing_support::read_file(script()), "# the last good script\n");
}

TEST_F(Diagnostics, AKeyCloseToOneTheProgramReadsGetsAWarning) {
    // A warning has the layout of an error with another severity word. The rows below have their
    // keys in project.yml, so the file is fixed here.
    const auto warning = [&](int line, int column, const char* key, const char* known,
                             const std::string& source) {
        return diagnostic(project_file(), line, column,
                          std::string("unknown key '") + key + "'; did you mean '" + known + "'?",
                          source, "warning");
    };
    // Who warns depends on who reads the key: memory_map is read by mmap_locator and cvr, hooks by
    // prebuild_shim, and target_config by all three. A program that does not read the key stays
    // silent about its misspelling.
    struct Case {
        std::string text;
        std::string locator, cvr, shim;  // standard error of each
    };
    const std::string memroy =
        warning(2, 1, "memroy_map", "memory_map", "memroy_map: hw/zc706_map.yml");
    const std::string cofig =
        warning(1, 1, "target_cofig", "target_config", "target_cofig: targets/kr260.yml");
    // The accented key is expected in the message as the file writes it, in the usual single
    // quotes and without escapes; the escaped form is kept for text with control characters.
    const std::string accents = warning(1, 1, "m\xC3\xA9m\xC3\xB6ry_map", "memory_map",
                                        "m\xC3\xA9m\xC3\xB6ry_map: hw/m.yml");
    // The rows also mark the limits of a near miss. Other case and "-" for "_" still count as
    // close ("MEMORY-MAP"), but a longer key that merely contains a known name
    // ("memory_map_of_board") or resembles the start of one ("hook_dir") gets no warning.
    const Case cases[] = {
        {"name: demo\nmemroy_map: hw/zc706_map.yml\n", memroy, memroy, ""},
        {"hooks:\n  pre_biuld: [touch ran]\n", "", "",
         warning(2, 3, "pre_biuld", "pre_build", "  pre_biuld: [touch ran]")},
        {"hoks:\n  pre_build: [touch ran]\n", "", "", warning(1, 1, "hoks", "hooks", "hoks:")},
        {"target_cofig: targets/kr260.yml\n", cofig, cofig, cofig},
        {"MEMORY-MAP: hw/m.yml\n",
         warning(1, 1, "MEMORY-MAP", "memory_map", "MEMORY-MAP: hw/m.yml"),
         warning(1, 1, "MEMORY-MAP", "memory_map", "MEMORY-MAP: hw/m.yml"), ""},
        // Two characters of two bytes each are two edits, not four.
        {"m\xC3\xA9m\xC3\xB6ry_map: hw/m.yml\n", accents, accents, ""},
        {"memory_map_of_board: b.yml\nlinux: {}\nhook_dir: x\n", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(project_file(), c.text);
        // The results are kept, since the checks below must all look at the same runs and another
        // call would start the programs again.
        const auto runs = run_all();
        EXPECT_EQ(runs[LOCATOR_RUN].result.err, c.locator);
        EXPECT_EQ(runs[CVR_RUN].result.err, c.cvr);
        EXPECT_EQ(runs[SHIM_RUN].result.err, c.shim);
        // Otherwise as without the key: the fallback map, the script, no hooks.
        EXPECT_EQ(runs[LOCATOR_RUN].result.out, memory_map().string() + "\n");
        for (const auto& run : runs) EXPECT_EQ(run.result.status, 0) << run.program;
        // Two rows put "touch ran" under a misspelled key. A close match earns a hint but is not
        // used in place of the right key, so the hook must not have run.
        EXPECT_FALSE(fs::exists(hook_ran()));
    }
}

TEST_F(Diagnostics, TwoPeripheralsWithOneNameAreRefused) {
    write_file(project_file(), "name: demo\n");
    // The two ranges only touch: 0x40000000 plus 4K ends at 0x40000fff, and the next one starts at
    // 0x40001000. The cells differ too, so the shared name is the one fault.
    write_file(memory_map(), MAP_HEAD +
                                 "  - name: leds\n    cell: gpio_a\n    interface: S_AXI\n"
                                 "    base: 0x40000000\n    range: 4K\n"
                                 "  - name: leds\n    cell: gpio_b\n    interface: S_AXI\n"
                                 "    base: 0x40001000\n    range: 4K\n");
    expect_refused(run_all()[CVR_RUN],
                   "value failure: " + memory_map().string() +
                       ":10:11: peripherals[1] (leds): name: 'leds' is already used on line 5",
                   CVR_FIRST);
    EXPECT_FALSE(fs::exists(script()));

    // One cell with two slave interfaces and no names: two peripherals, both named after it.
    // (Their segments differ: Vivado would give two segments Reg of one cell one name.)
    write_file(memory_map(),
               MAP_HEAD +
                   "  - {cell: bram, interface: S_AXI, segment: Mem0, base: 0x40000000, range: "
                   "4K}\n"
                   "  - {cell: bram, interface: S_CTRL, base: 0x40001000, range: 4K}\n");
    // Success shows that the check for repeated names does not count a name derived from the cell,
    // here bram for both entries. The two segments, Mem0 and the default Reg, also keep their
    // generated names apart.
    EXPECT_EQ(run_all()[CVR_RUN].result.status, 0);
}

// An empty memory map is an empty mapping, as every kit YAML file is: it lacks its address
// spaces and its peripherals, and says so, without a source line to show.
TEST_F(Diagnostics, AnEmptyMemoryMapLacksItsAddressSpaces) {
    write_file(project_file(), "name: demo\n");
    // A file of no bytes and a file with nothing but a comment both hold no YAML content, so the
    // same errors at 1:1 are expected for both.
    for (const char* text : {"", "# to be written\n"}) {
        SCOPED_TRACE(text);
        write_file(memory_map(), text);
        const RunResult r = run_all()[CVR_RUN].result;
        EXPECT_EQ(r.status, 1);
        // The two demands differ: address_spaces needs at least one entry, while the list of
        // peripherals may be empty, as "peripherals: []" in a later test is. With no source line
        // and no caret, an error takes one line here instead of three.
        EXPECT_EQ(r.err, memory_map().string() +
                             ":1:1: error: memory map: address_spaces: must be a non-empty list "
                             "of processor address spaces\n" +
                             memory_map().string() +
                             ":1:1: error: memory map: peripherals: must be a list of "
                             "peripherals\n");
    }
}

// No text of the YAML library reaches the user: each is reworded, and a text without a
// rewording becomes a generic one; the place says where.
TEST_F(Diagnostics, ParserTextsAreShownInOurWords) {
    // A row has a single expectation for the three programs, whose messages for a file that does
    // not parse must be the same.
    struct Case {
        const char* text;
        int line, column;
        const char* message;
        const char* source;
    };
    // Where the text breaks off too early, the place is column 1 of the line after the last one
    // and there is no source line to show, so the message itself says where the open bracket
    // stands. In "hooks: {pre_build: [a]" the inner list is closed, which leaves the '{' at 1:8.
    // The number 16 is 0x10 in hexadecimal, and ~ and null are both null; the messages keep the
    // spelling of the file.
    const Case cases[] = {
        {"hooks:\n  pre_build:\n    - a\n   - b\n", 4, 4,
         "this list item is not indented like the items before it", "   - b"},
        {"a:\n  b: 1\n c: 2\n", 3, 2, "this key is not indented like the keys before it", " c: 2"},
        {"name: x\n memory_map: a.yml\n", 1, 7,
         "a plain text that runs over several lines is used as a key (a line indented deeper "
         "than the key above it, or a key without its ':')",
         "name: x"},
        {"hooks: {pre_build: [a]\n", 2, 1,
         "the file ends inside the '{' at 1:8 (its '}' is missing)", ""},
        {"hooks:\n  pre_build: [a, b\n", 3, 1,
         "the file ends inside the '[' at 2:14 (its ']' is missing)", ""},
        {"name: \"x\n", 1, 8,
         "this double-quoted text is never closed (its closing '\"' is missing)", "name: \"x"},
        {"name: a: b\n", 1, 8, "a second ': ' on one line (a value that holds ': ' must be quoted)",
         "name: a: b"},
        {"name: \"x\"# note\n", 1, 10,
         "a comment right after a value ('#' starts a comment only after a space)",
         "name: \"x\"# note"},
        {"name: !<%zz> x\n", 1, 10, "a tag with a broken % escape (each % takes two hex digits)",
         "name: !<%zz> x"},
        {"name: \"a\\qb\"\n", 1, 9,
         "an escape that YAML does not know in a double-quoted text (write '\\\\' for a "
         "backslash, or quote the text with single quotes)",
         "name: \"a\\qb\""},
        // Keys equal under the core schema are one key.
        {"16: a\n0x10: b\n", 2, 1, "duplicate key '0x10' (the same key as '16' on line 1)",
         "0x10: b"},
        {"~: a\nnull: b\n", 2, 1, "duplicate key 'null' (the same key as '~' on line 1)",
         "null: b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(project_file(), c.text);
        // project.yml is read by all three programs, and a syntax fault in it stops each of them,
        // even when it lies under a key that the program does not use.
        for (const auto& run : run_all()) {
            SCOPED_TRACE(run.program);
            EXPECT_NE(run.result.status, 0);
            EXPECT_EQ(run.result.err,
                      diagnostic(project_file(), c.line, c.column, c.message, c.source));
        }
    }
}

// Text from a file never reaches the terminal raw: keys, tags, values, names, commands and paths
// that hold a line break, a carriage return or an escape sequence (given by an escape of the
// file) are shown quoted as the gate quotes names, and a path is never read as console markup.
TEST_F(Diagnostics, TextFromAFileIsQuotedInEveryMessage) {
    const std::string file = project_file().string();
    const std::string map = memory_map().string();
    // For faults that the three programs meet alike, in the same words.
    const auto all = [](const std::string& text) {
        return std::array<std::string, 3>{text, text, text};
    };
    // The opening message of cvr with another path after "YAML:". cvr prints it before it finds
    // that the path leads nowhere, so the path has to be quoted here as well as in the failure.
    const auto first = [](const std::string& yaml) {
        return "*  Generating Vivado address-map TCL from YAML...\n   YAML:   " + yaml +
               "\n   Output: sw/linux/gen/update_address_map.tcl\n";
    };
    // The arrays hold one text per program in the order in which run_all() returns its runs; the
    // loop below uses one index for both.
    struct Case {
        const char* name;
        std::string project, memory_map;
        std::array<std::string, 3> err;  // of mmap_locator, cvr and prebuild_shim
        std::array<std::string, 3> out{};
    };
    // The "\\r" reaches the file as an escape inside YAML's double quotes, so the file is plain
    // text and the carriage return appears only in the parsed name. The empty list of peripherals
    // keeps the name the one fault.
    const std::string bad_name =
        "address_spaces:\n  - name: \"ap\\ru\"\n    master: ps/Data\nperipherals: []\n";
    // In the first row the key, printed raw, would start a second line that looks like a message
    // of hook_runner. Rows with "\\n", "\\r" or "%0A" leave the decoding to the program; the row
    // with \x1b puts the byte itself into the file, which is refused. Its source line is shown in
    // quotes, so the caret moves along: column 13 means 12 spaces, and the added opening quote
    // makes it 13.
    const Case cases[] = {
        {"a duplicate key with a line break",
         "\"a\\nhook_runner: x\": 1\n\"a\\nhook_runner: x\": 2\n", "",
         all(diagnostic(file, 2, 2, "duplicate key \"a\\nhook_runner: x\"",
                        "\"a\\nhook_runner: x\": 2"))},
        {"a verbatim tag whose % escapes give a line break and an escape",
         "x: !<tag:%0A%1B[31m> 1\n", "",
         all(diagnostic(file, 1, 4,
                        "the tag '!<tag:%0A%1B[31m>' gives control character U+000A through its % "
                        "escapes, which no tag may hold",
                        "x: !<tag:%0A%1B[31m> 1"))},
        {"a control sequence in the file, quoted in the source line",
         "memory_map: \x1b[31mred.yml\n", "",
         all(file +
             ":1:13: error: control character U+001B is not allowed in a YAML file\n"
             "\"memory_map: \\033[31mred.yml\"\n" +
             std::string(13, ' ') + "^\n")},
        {"near misses of a key with a carriage return and a line break",
         "\"hoo\\rs\": 1\n\"hook\\n\": 2\n",
         "",
         {"", "",
          diagnostic(file, 1, 2, "unknown key \"hoo\\rs\"; did you mean 'hooks'?", "\"hoo\\rs\": 1",
                     "warning") +
              diagnostic(file, 2, 2, "unknown key \"hook\\n\"; did you mean 'hooks'?",
                         "\"hook\\n\": 2", "warning")}},
        {"a memory map path with console markup",
         "memory_map: \"sw/[red]x[/]/m.yml\"\n",
         "",
         {"",
          "cvr: file-not-found failure: memory map not found: " + proj().string() +
              "/sw/[red]x[/]/m.yml: No such file or directory\n",
          ""},
         {proj().string() + "/sw/[red]x[/]/m.yml\n", first("sw/[red]x[/]/m.yml"), ""}},
        {"a memory map path with a carriage return",
         "memory_map: \"sw/x\\r.yml\"\n",
         "",
         {diagnostic(file, 1, 14,
                     "'memory_map' gives the path \"" + proj().string() +
                         "/sw/x\\r.yml\", which is not plain text (no Makefile can take it)",
                     "memory_map: \"sw/x\\r.yml\""),
          "cvr: file-not-found failure: memory map not found: \"" + proj().string() +
              "/sw/x\\r.yml\": No such file or directory\n",
          ""},
         {"", first("\"sw/x\\r.yml\""), ""}},
        {"a failing hook command with a line break",
         "hooks:\n  pre_build: \"exit 3\\n\"\n",
         "",
         {"", "", "hook_runner: pre_build hook failed with status 3: \"exit 3\\n\"\n"}},
        {"a name of the memory map with a carriage return",
         "name: demo\n",
         bad_name,
         {"",
          diagnostic(map, 2, 12,
                     "address_spaces[0]: name: \"ap\\ru\" is not a name (letters, digits, _)",
                     "  - name: \"ap\\ru\""),
          ""},
         {proj().string() + "/sw/linux/system_memory_map.yml\n", CVR_FIRST, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(project_file(), c.project);
        // The map is not reset between rows, so the row with the bad name comes last: cvr would
        // read that map in a later row too, unless its project.yml names another one.
        if (!c.memory_map.empty()) write_file(memory_map(), c.memory_map);
        const auto runs = run_all();
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(runs[i].program);
            const RunResult& r = runs[i].result;
            EXPECT_EQ(r.err, c.err[i]);
            // A row that leaves out empty asks nothing of the output of a program that succeeded,
            // but a program that failed must then have printed nothing to standard output.
            if (!c.out[i].empty() || r.status != 0) {
                EXPECT_EQ(r.out, c.out[i]);
            }
            // Independent of the expected texts, neither stream may hold a raw escape or carriage
            // return. Line breaks cannot be ruled out this way, since messages end in them; a
            // stray one is caught by the comparisons above.
            for (const std::string* text : {&r.out, &r.err}) {
                EXPECT_EQ(text->find_first_of("\x1b\r"), std::string::npos) << *text;
            }
        }
    }
}

// Every program answers its command line as users expect, reading no project to show its help
// or version, and says where to run what only works from the project root.
TEST_F(Diagnostics, ProgramsAnswerTheirCommandLinesAsUsersExpect) {
    const std::string version = std::string(support::VERSION);
    const std::string map = memory_map().string() + "\n";
    // A row that gives no status expects success, and an empty cwd stands for the project root;
    // the cvr row sets both.
    struct Case {
        const char* name;
        std::string project;
        fs::path program;
        std::vector<std::string> args;
        std::string out_start;  // what standard output begins with
        std::string err;
        int status = 0;
        fs::path cwd = {};
    };
    // "a: [" does not parse, so a program that read it would fail; the help and version rows pass
    // because nothing reads it. mmap_locator answers --help as its sole argument, while beside
    // another it is ignored with the rest. The warning quotes the argument with the line break and
    // leaves --bogus bare. In the last row the relative default path is joined to sw/linux, hence
    // the doubled directories, and the message names the root above.
    const Case cases[] = {
        {"mmap_locator --help, with a broken project.yml",
         "a: [\n",
         locator(),
         {"--help"},
         "usage: mmap_locator [--help | --version]\n",
         ""},
        {"mmap_locator --version",
         "a: [\n",
         locator(),
         {"--version"},
         "mmap_locator " + version + "\n",
         ""},
        {"mmap_locator with arguments warns and locates",
         "name: x\n",
         locator(),
         {"--bogus", "a\nb"},
         map,
         "mmap_locator: warning: the program takes no arguments (ignored: --bogus \"a\\nb\")\n"},
        {"mmap_locator --help beside another argument locates",
         "name: x\n",
         locator(),
         {"--help", "x"},
         map,
         "mmap_locator: warning: the program takes no arguments (ignored: --help x)\n"},
        {"prebuild_shim -h runs no hook",
         RECORDING_HOOK,
         PREBUILD_SHIM,
         {"-h"},
         "usage: prebuild_shim [--stage NAME] [ARGUMENT ...]\n",
         ""},
        {"cvr linux mmap below the project root",
         "name: x\n",
         CVR,
         {"linux", "mmap"},
         "*  Generating Vivado address-map TCL from YAML...\n",
         "cvr: file-not-found failure: memory map not found: " + proj().string() +
             "/sw/linux/sw/linux/system_memory_map.yml (run cvr linux mmap in the project root " +
             proj().string() + ", where project.yml is): No such file or directory\n",
         1,
         proj() / "sw/linux"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(project_file(), c.project);
        auto options = testing_support::in_dir(c.cwd.empty() ? proj() : c.cwd);
        options.env.emplace("NO_COLOR", std::nullopt);
        const RunResult r = testing_support::run_program(c.program, c.args, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        // rfind() told to start at 0 can match at position 0 and nowhere else, so this asks
        // whether the output begins with out_start. For the help rows that is the usage line, and
        // the text after it is left free.
        EXPECT_EQ(r.out.rfind(c.out_start, 0), 0U) << r.out;
        EXPECT_EQ(r.err, c.err);
        // The row with RECORDING_HOOK has a hook that would run without -h, so this check shows
        // that the help is answered instead of the hook being started.
        EXPECT_FALSE(fs::exists(hook_ran()));
    }
}

}  // namespace

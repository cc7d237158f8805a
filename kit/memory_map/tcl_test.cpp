/*
 * Runs rendered address-map scripts in a real tclsh, against Tcl procedures that take the place of
 * Vivado's commands, and checks the calls made, the lines reported, the final result and the
 * design left behind. A test parses a YAML map, renders it and hands the script with a stub::
 * setup to source_session, which wraps both in a harness and sorts the harness's prefixed output
 * into a Session. source_in_tclsh narrows that to a single run. The fixture skips its tests where
 * PATH has no tclsh, while the word-quoting and file-writing tests call the C++ functions directly
 * and need no interpreter.
 */
#include "kit/memory_map/tcl.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "kit/memory_map/tcl_word.hpp"
#include "support/text.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace kit::memory_map {
namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// The stateful stand-in for Vivado's address editor.
const std::string ADDRESS_EDITOR = TCL_STANDINS;

// The entries are deliberately not in address order: uart at 0xA0010000 comes after bram at
// 0x400000000. The expected calls below therefore also pin that the script follows the order of
// the map. Only bram names its segment; the other two are expected as Reg.
constexpr const char* MAP = R"(design: kr260_system
address_spaces:
  - {name: apu, master: zynq_ultra_ps_e_0/Data, address_bits: 40}
peripherals:
  - {name: leds, cell: axi_gpio_0, interface: S_AXI, base: 0xA0000000, range: 64K}
  - {name: bram, cell: hier_0/axi_bram_ctrl_0, interface: S_AXI, segment: Mem0, base: 0x400000000, range: 8K}
  - {name: uart, cell: axi_uartlite_0, interface: S_AXI, base: 0xA0010000, range: 4K}
)";

// Walks PATH in order and takes the first executable hit, as a shell would. An unset PATH becomes
// an empty stream, so the loop body never runs and the result is nullopt.
std::optional<fs::path> find_tclsh() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry, as in "/bin::/usr/bin", means the current directory by POSIX
        // convention.
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / "tclsh";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The script run `runs` times in one session against a design kept by the address-editor
// stand-in, with `design_setup` (stub:: commands that describe the open design) run first.
struct Session {
    std::string state[3];   // the design before, after the first and after the second run
    // Slot 0 stays empty here, because the harness prints RESULT only inside its loop, after a RUN
    // line has set the index to 1 or 2.
    std::string result[3];  // "ok" or the error that the run ended with
    std::vector<std::string> messages[3];  // the script's own report lines
    std::vector<std::string> changes[3];   // the calls of the run made to change the design
};

// `runs` must be 1 or 2: the arrays of Session have three slots, and the parser below reads a run
// number as a single digit. With one run, the slots for the second stay empty.
Session source_session(const fs::path& tclsh, const std::string& script,
                       const std::string& design_setup, int runs) {
    TempDir dir;
    const fs::path script_file = dir.write("update_address_map.tcl", script);
    // Both runs are sourced by one interpreter, so the second sees the design and the namespace
    // variables that the first left. The catch turns an error raised by the script into a RESULT
    // line, and the state is dumped even after a failed run. The list of changes is cleared before
    // each run, so a CHANGE line belongs to that run alone. Each kind of harness line has its own
    // prefix, which is what the loop over the output sorts by.
    const fs::path harness = dir.write(
        "harness.tcl", "source {" + ADDRESS_EDITOR + "}\n" + design_setup +
                           "\nforeach line [split [stub::dump] \\n] {puts \"STATE0 $line\"}\n"
                           "for {set run 1} {$run <= " +
                           std::to_string(runs) +
                           "} {incr run} {\n"
                           "    puts \"RUN $run\"\n"
                           "    set ::stub::changes {}\n"
                           "    if {[catch {source {" +
                           script_file.string() +
                           "}} why]} {puts \"RESULT $why\"} else {puts \"RESULT ok\"}\n"
                           "    foreach line [split [stub::dump] \\n] {puts \"STATE$run $line\"}\n"
                           "    foreach c $::stub::changes {puts \"CHANGE $c\"}\n"
                           "}\n"
                           "foreach f $::stub::failures {puts \"STUB $f\"}\n");
    // An error of the script is caught inside the harness, so a non-zero status or text on stderr
    // means that the harness itself broke, for example through a bad setup command.
    const auto run = testing_support::run_program(tclsh, {harness.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Session r;
    std::vector<std::string> stub_failures;
    size_t at = 0;
    for (const std::string_view line : support::split_lines(run.out)) {
        // The digit after STATE picks the slot and the text starts after the following space:
        // "STATE1 space x" appends "space x" to state[1]. The size test keeps line[5] and
        // substr(7) in range, also for an empty dump line, which is 7 characters long.
        if (line.rfind("STATE", 0) == 0 && line.size() > 6) {
            r.state[line[5] - '0'] += std::string(line.substr(7)) + "\n";
        } else if (line.rfind("RUN ", 0) == 0) {
            // RESULT, CHANGE and unprefixed lines carry no run number, so they go to the run
            // announced last. This relies on the harness printing RUN before it sources the
            // script.
            at = static_cast<size_t>(line[4] - '0');
        } else if (line.rfind("RESULT ", 0) == 0) {
            r.result[at] = std::string(line.substr(7));
        } else if (line.rfind("CHANGE ", 0) == 0) {
            r.changes[at].emplace_back(line.substr(7));
        } else if (line.rfind("STUB ", 0) == 0) {
            stub_failures.emplace_back(line.substr(5));
        } else {
            // Whatever has no harness prefix was printed by the script. A report line that began
            // with one of the prefixes would be misfiled; those of the script begin with "address
            // map: ".
            r.messages[at].emplace_back(line);
        }
    }
    // The script calls only what the stand-in knows, as it means to call it.
    EXPECT_EQ(stub_failures, std::vector<std::string>{});
    return r;
}

// The view of a single run, for tests that do not compare one run with the next.
struct Sourced {
    std::vector<std::string> calls;     // the calls made to change the design
    std::vector<std::string> messages;  // the script's own report lines
    std::string result;                 // "ok" or the error it ended with
};

// Slot 1 holds the first run; the design dumps are dropped.
Sourced source_in_tclsh(const fs::path& tclsh, const std::string& script,
                        const std::string& design_setup) {
    Session r = source_session(tclsh, script, design_setup, 1);
    return {std::move(r.changes[1]), std::move(r.messages[1]), std::move(r.result[1])};
}

// A skip in SetUp keeps the test body from running, so the bodies may dereference tclsh_ without a
// check of their own.
class TclScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tclsh_ = find_tclsh();
        if (!tclsh_)
            GTEST_SKIP() << "tclsh is not installed; the generated script cannot be checked";
    }
    // Renders MAP anew for each call, so tests that use it differ only in the state of the open
    // design.
    Sourced source(const std::string& setup) {
        return source_in_tclsh(
            *tclsh_, render_tcl(MemoryMapParser::from_text(MAP, "sw/linux/system_memory_map.yml")),
            setup);
    }
    std::optional<fs::path> tclsh_;
};

// Every slave segment of MAP exists but none is assigned, so each one takes the assign branch.
// Tests append stub::assigned lines to it to start from a partly mapped design.
constexpr const char* FRESH_DESIGN = R"(
stub::design kr260_system
stub::space zynq_ultra_ps_e_0/Data
stub::slave axi_gpio_0/S_AXI/Reg
stub::slave hier_0/axi_bram_ctrl_0/S_AXI/Mem0
stub::slave axi_uartlite_0/S_AXI/Reg
)";

// Pins the number formats as well: 0x400000000 has bits above the low 32, so it is written with 12
// digits, while 64K becomes 0x00010000 with 8.
TEST_F(TclScriptTest, AssignsEveryUnassignedSegment) {
    const Sourced s = source(FRESH_DESIGN);
    EXPECT_EQ(s.result, "ok");
    const std::vector<std::string> expected = {
        "assign_bd_address -offset 0xA0000000 -range 0x00010000 -target_address_space "
        "zynq_ultra_ps_e_0/Data "
        "axi_gpio_0/S_AXI/Reg -force",
        "assign_bd_address -offset 0x000400000000 -range 0x00002000 -target_address_space "
        "zynq_ultra_ps_e_0/Data "
        "hier_0/axi_bram_ctrl_0/S_AXI/Mem0 -force",
        "assign_bd_address -offset 0xA0010000 -range 0x00001000 -target_address_space "
        "zynq_ultra_ps_e_0/Data "
        "axi_uartlite_0/S_AXI/Reg -force",
    };
    EXPECT_EQ(s.calls, expected);
    ASSERT_FALSE(s.messages.empty());
    EXPECT_EQ(s.messages.back(), "address map: 3 changed, 0 unchanged, 0 problem(s)");
}

// One segment for each branch of apply. leds matches, because bytes turns 64K into 64 << 10 =
// 65536, the same number as 0x00010000. bram has the right offset but 4096 bytes instead of 8192,
// so it is moved. uart is not assigned yet, so it is assigned.
TEST_F(TclScriptTest, MovesAssignedSegmentsOnlyWhenTheyDiffer) {
    const Sourced s = source(std::string(FRESH_DESIGN) + R"(
stub::assigned zynq_ultra_ps_e_0/Data axi_gpio_0/S_AXI/Reg 0xA0000000 64K
stub::assigned zynq_ultra_ps_e_0/Data hier_0/axi_bram_ctrl_0/S_AXI/Mem0 0x000400000000 4K
)");
    EXPECT_EQ(s.result, "ok");
    const std::vector<std::string> expected = {
        "set_property -dict {OFFSET 0x000400000000 RANGE 0x00002000} "
        "zynq_ultra_ps_e_0/Data/SEG_axi_bram_ctrl_0_Mem0",
        "assign_bd_address -offset 0xA0010000 -range 0x00001000 -target_address_space "
        "zynq_ultra_ps_e_0/Data "
        "axi_uartlite_0/S_AXI/Reg -force",
    };
    EXPECT_EQ(s.calls, expected);
    // A moved line shows the old values as the design gave them, hence "4K" beside the hex of the
    // new range; the comparison is numeric, the report is not.
    const std::vector<std::string> messages = {
        "address map: unchanged axi_gpio_0/S_AXI/Reg in zynq_ultra_ps_e_0/Data: offset 0xA0000000 "
        "range 0x00010000",
        "address map: moved hier_0/axi_bram_ctrl_0/S_AXI/Mem0 in zynq_ultra_ps_e_0/Data: offset "
        "0x000400000000 -> "
        "0x000400000000, range 4K -> 0x00002000",
        "address map: assigned axi_uartlite_0/S_AXI/Reg in zynq_ultra_ps_e_0/Data: offset "
        "0xA0010000 range 0x00001000",
        "address map: 2 changed, 1 unchanged, 0 problem(s)",
    };
    EXPECT_EQ(s.messages, messages);
}

// bram has no slave segment, so apply returns before it makes any call. uart exists but its
// assignment is refused, so its attempt still counts among the calls. That gives two calls, for
// leds and uart, and two problems.
TEST_F(TclScriptTest, MissingOrRefusedSegmentsAreReportedAndFailTheScript) {
    const Sourced s = source(R"(
stub::design kr260_system
stub::space zynq_ultra_ps_e_0/Data
stub::slave axi_gpio_0/S_AXI/Reg
stub::slave axi_uartlite_0/S_AXI/Reg
stub::refuse axi_uartlite_0/S_AXI/Reg
)");
    EXPECT_EQ(s.result, "address map: 2 segment(s) could not be set; see the messages above");
    ASSERT_EQ(s.calls.size(), 2u);  // the other segments are still applied
    // One report per segment in map order: index 0 is the assignment of leds, 1 the missing bram,
    // 2 the refused uart. The text after "FAILED to assign" ends with the reason given by the
    // refused command, so only its start is compared.
    EXPECT_EQ(s.messages[1],
              "address map: MISSING segment hier_0/axi_bram_ctrl_0/S_AXI/Mem0 (wanted in "
              "zynq_ultra_ps_e_0/Data at "
              "0x000400000000)");
    EXPECT_EQ(s.messages[2].rfind("address map: FAILED to assign axi_uartlite_0/S_AXI/Reg", 0), 0u)
        << s.messages[2];
}

// Both guards stand before the first apply call, so a refused script must leave the list of calls
// empty. The setups need no spaces or slaves for the same reason.
TEST_F(TclScriptTest, RefusesToRunWithoutTheRightDesign) {
    struct Case {
        const char* setup;
        const char* result;
    };
    const Case cases[] = {
        {"stub::design {}",
         "address map: no block design is open; open it, then source this script again"},
        {"stub::design other",
         "address map: the open block design is other, the memory map describes kr260_system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        const Sourced s = source(c.setup);
        EXPECT_EQ(s.result, c.result);
        EXPECT_TRUE(s.calls.empty());
    }
}

// Names and a path that would run commands, hide one, or break the script if pasted raw: the
// script still makes exactly the intended calls, each segment once, and runs nothing else.
TEST_F(TclScriptTest, HostileNamesAndPathsStayText) {
    const TempDir dir;
    // A file that exists only if some injected command was executed; the last check of the test
    // looks for it.
    const std::string pwned = (dir / "pwned").string();
    // Each name attacks the comment line that precedes its apply call. A raw newline would end the
    // comment and turn the rest into commands; a trailing backslash would continue the comment and
    // swallow the call below it; the third mixes variables, quotes and unbalanced braces; the
    // fourth adds U+202E, which reverses the displayed text.
    const std::string hostile[] = {
        "leds\n[exec touch " + pwned + "]",
        "trailing backslash \\",
        "$x ${y} [set z] \"quoted\" {open ; close} }{",
        "next line\nexec touch " + pwned + "\u202e reversed",
    };
    std::string map =
        "design: kr260_system\naddress_spaces:\n"
        "  - {name: apu, master: zynq_ultra_ps_e_0/Data, address_bits: 40}\n"
        "peripherals:\n";
    // The cells differ in their last part, so the four master segment names differ and the map has
    // no name conflict.
    const char* cells[] = {"axi_gpio_0", "axi_uartlite_0", "hier_0/axi_bram_ctrl_0", "c3"};
    for (size_t i = 0; i < 4; ++i) {
        // Escapes the name for a double-quoted YAML scalar, where a newline, a quote and a
        // backslash need it. Everything else goes in as it is, so that Tcl's special characters
        // reach the renderer unchanged.
        std::string quoted;
        for (const char c : hostile[i]) {
            if (c == '\n')
                quoted += "\\n";
            else if (c == '"' || c == '\\')
                quoted += std::string("\\") + c;
            else
                quoted += c;
        }
        // Bases are 0x10000 apart and written in decimal, so 0xA0000000 appears as 2684354560; the
        // script must turn them back into hex.
        map += "  - {name: \"" + quoted + "\", cell: " + cells[i] +
               ", interface: S_AXI, base: " + std::to_string(0xA0000000 + i * 0x10000) +
               ", range: 4K}\n";
    }
    // The path is hostile too, since the script's first comment line quotes it: a command
    // substitution, then a backslash directly before a newline.
    const MemoryMapParser parsed =
        MemoryMapParser::from_text(map, "sw/linux/$x [exec touch " + pwned + "]\\\nmap.yml");
    // Proves that the name survived YAML parsing intact. Without it, a mangled name could make the
    // remaining checks pass for nothing.
    ASSERT_EQ(parsed.segments()[0].peripheral, hostile[0]);
    const std::string script = render_tcl(parsed);
    // In UTF-8 the character is E2 80 AE, which tcl_word folds into (2 << 12) | (0 << 6) | 0x2E =
    // 0x202E and writes as an ASCII escape.
    EXPECT_EQ(script.find("\u202e"), std::string::npos);  // shown as its escape only
    EXPECT_NE(script.find("\\u202e reversed"), std::string::npos);
    const Sourced s = source_in_tclsh(*tclsh_, script, R"(
stub::design kr260_system
stub::space zynq_ultra_ps_e_0/Data
stub::slave axi_gpio_0/S_AXI/Reg
stub::slave axi_uartlite_0/S_AXI/Reg
stub::slave hier_0/axi_bram_ctrl_0/S_AXI/Reg
stub::slave c3/S_AXI/Reg
)");
    EXPECT_EQ(s.result, "ok");
    ASSERT_EQ(s.calls.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.calls[i], "assign_bd_address -offset " + std::string(i ? "0xA00" : "0xA00") +
                                  std::to_string(i) +
                                  "0000 -range 0x00001000 "
                                  "-target_address_space zynq_ultra_ps_e_0/Data " +
                                  std::string(cells[i]) + "/S_AXI/Reg -force");
    }
    EXPECT_EQ(s.messages.back(), "address map: 4 changed, 0 unchanged, 0 problem(s)");
    EXPECT_FALSE(fs::exists(pwned));
}

// Two masters, a hierarchical cell, a segment above 4 GiB, and a peripheral in both spaces.
constexpr const char* TWO_MASTERS = R"(design: kr260_system
address_spaces:
  - {name: apu, master: zynq_ultra_ps_e_0/Data, address_bits: 40}
  - {name: dma, master: axi_dma_0/Data_MM2S}
peripherals:
  - {name: leds, cell: left/gpio, interface: S_AXI, base: 0xA0000000, range: 64K, address_spaces: [apu]}
  - {name: bram, cell: hier_0/axi_bram_ctrl_0, interface: S_AXI, segment: Mem0, base: 0x400000000, range: 8K, address_spaces: [apu]}
  - {name: ddr, cell: zynq_ultra_ps_e_0, interface: S_AXI_HP0_FPD, segment: HP0_DDR_LOW, base: 0, range: 2G, address_spaces: [dma]}
  - {name: uart, cell: axi_uartlite_0, interface: S_AXI, base: 0xA0010000, range: 4K}
)";

// The four peripherals of the map make five segments, because uart names no address space and is
// mapped in both.
constexpr const char* TWO_MASTERS_DESIGN = R"(
stub::design kr260_system
stub::space zynq_ultra_ps_e_0/Data
stub::space axi_dma_0/Data_MM2S
stub::slave left/gpio/S_AXI/Reg
stub::slave hier_0/axi_bram_ctrl_0/S_AXI/Mem0
stub::slave zynq_ultra_ps_e_0/S_AXI_HP0_FPD/HP0_DDR_LOW
stub::slave axi_uartlite_0/S_AXI/Reg
)";

// In the second case leds already matches, bram and ddr have too small a range, uart sits
// elsewhere under the DMA master and is unassigned under the other: 4 changed, 1 unchanged. In the
// third case bram cannot be found, so both runs end with the same error.
TEST_F(TclScriptTest, ASecondRunChangesNothing) {
    struct Case {
        const char* name;
        std::string setup;
        const char* first_summary;
        const char* result;  // of either run
    };
    const Case cases[] = {
        {"nothing assigned yet", TWO_MASTERS_DESIGN,
         "address map: 5 changed, 0 unchanged, 0 problem(s)", "ok"},
        {"assigned elsewhere, ranges in Vivado's form", std::string(TWO_MASTERS_DESIGN) + R"(
stub::assigned zynq_ultra_ps_e_0/Data left/gpio/S_AXI/Reg 0xA0000000 64K
stub::assigned zynq_ultra_ps_e_0/Data hier_0/axi_bram_ctrl_0/S_AXI/Mem0 0x400000000 4K
stub::assigned axi_dma_0/Data_MM2S zynq_ultra_ps_e_0/S_AXI_HP0_FPD/HP0_DDR_LOW 0 1G
stub::assigned axi_dma_0/Data_MM2S axi_uartlite_0/S_AXI/Reg 0xB0000000 4K
)",
         "address map: 4 changed, 1 unchanged, 0 problem(s)", "ok"},
        {"a slave segment missing",
         R"(
stub::design kr260_system
stub::space zynq_ultra_ps_e_0/Data
stub::space axi_dma_0/Data_MM2S
stub::slave left/gpio/S_AXI/Reg
stub::slave zynq_ultra_ps_e_0/S_AXI_HP0_FPD/HP0_DDR_LOW
stub::slave axi_uartlite_0/S_AXI/Reg
)",
         "address map: 4 changed, 0 unchanged, 1 problem(s)",
         "address map: 1 segment(s) could not be set; see the messages above"},
    };
    // One script serves all cases, as it depends on the map alone and looks at the design only
    // when it runs.
    const std::string script =
        render_tcl(MemoryMapParser::from_text(TWO_MASTERS, "sw/linux/system_memory_map.yml"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Session r = source_session(*tclsh_, script, c.setup, 2);
        EXPECT_NE(r.state[1], r.state[0]);  // the first run had something to do
        EXPECT_EQ(r.state[2], r.state[1]);
        EXPECT_FALSE(r.changes[1].empty());
        EXPECT_EQ(r.changes[2], std::vector<std::string>{});  // not even back and forth
        EXPECT_EQ(r.result[1], c.result);
        EXPECT_EQ(r.result[2], c.result);
        ASSERT_FALSE(r.messages[1].empty());
        ASSERT_FALSE(r.messages[2].empty());
        EXPECT_EQ(r.messages[1].back(), c.first_summary);
        // Only the start is compared, since the rest depends on the case: 5 unchanged in the first
        // two, 4 unchanged and 1 problem in the third. It also shows that the script resets its
        // counters each time it is sourced.
        EXPECT_EQ(r.messages[2].back().rfind("address map: 0 changed, ", 0), 0u)
            << r.messages[2].back();
    }
}

// What a run leaves in a fresh design, fact by fact.
TEST_F(TclScriptTest, TheDesignAfterTheFirstRun) {
    const std::string script =
        render_tcl(MemoryMapParser::from_text(TWO_MASTERS, "sw/linux/system_memory_map.yml"));
    const Session r = source_session(*tclsh_, script, TWO_MASTERS_DESIGN, 1);
    // The expected dump is in sorted order, not in the order of the map. left/gpio gives
    // SEG_gpio_Reg because only the part after the last slash enters the name, base 0 is still
    // written with 8 digits, and 2G becomes 0x80000000.
    EXPECT_EQ(r.state[1],
              "design kr260_system\n"
              "segment axi_dma_0/Data_MM2S/SEG_axi_uartlite_0_Reg -> axi_uartlite_0/S_AXI/Reg "
              "offset 0xA0010000 range 0x00001000\n"
              "segment axi_dma_0/Data_MM2S/SEG_zynq_ultra_ps_e_0_HP0_DDR_LOW -> "
              "zynq_ultra_ps_e_0/S_AXI_HP0_FPD/HP0_DDR_LOW offset 0x00000000 range 0x80000000\n"
              "segment zynq_ultra_ps_e_0/Data/SEG_axi_bram_ctrl_0_Mem0 -> "
              "hier_0/axi_bram_ctrl_0/S_AXI/Mem0 offset 0x000400000000 range 0x00002000\n"
              "segment zynq_ultra_ps_e_0/Data/SEG_axi_uartlite_0_Reg -> axi_uartlite_0/S_AXI/Reg "
              "offset 0xA0010000 range 0x00001000\n"
              "segment zynq_ultra_ps_e_0/Data/SEG_gpio_Reg -> left/gpio/S_AXI/Reg offset "
              "0xA0000000 range 0x00010000\n"
              "slave axi_uartlite_0/S_AXI/Reg\n"
              "slave hier_0/axi_bram_ctrl_0/S_AXI/Mem0\n"
              "slave left/gpio/S_AXI/Reg\n"
              "slave zynq_ultra_ps_e_0/S_AXI_HP0_FPD/HP0_DDR_LOW\n"
              "space axi_dma_0/Data_MM2S\n"
              "space zynq_ultra_ps_e_0/Data\n");
}

TEST(TclWordTest, EscapesWhatCouldBeCodeOrHideText) {
    struct Case {
        std::string text;
        std::string word;
    };
    // Empty text must become a quoted empty word, or the argument would vanish from the command.
    // U+0085 is C2 85 in UTF-8, giving (2 << 6) | 5 = 0x85. In the last case FF starts no
    // character and E2 announces three bytes with only two left, so these bytes are copied as they
    // are.
    const Case cases[] = {
        {"hier_0/axi_gpio_0", "hier_0/axi_gpio_0"},
        {"", "\"\""},
        {"a [b] ${c} \"d\" \\", "\"a \\[b\\] \\$\\{c\\} \\\"d\\\" \\\\\""},
        {"line\r\nnext\t\x1b[0m", "\"line\\r\\nnext\\t\\033\\[0m\""},
        {"evil\u202esv.\u200b", "\"evil\\u202esv.\\u200b\""},        // format characters
        {"\u0085\u009b", "\"\\u0085\\u009b\""},                      // C1 controls
        {"m\u00e9m\u00f6ry \u2705", "\"m\u00e9m\u00f6ry \u2705\""},  // other characters kept
        {"\xff\xe2\x80", "\"\xff\xe2\x80\""},                        // so are bytes of no character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tcl_word(c.text), c.word);
    }
}

TEST(GenerateTclTest, WritesTheScriptCreatingItsDirectory) {
    TempDir dir;
    const MemoryMapParser map = MemoryMapParser::from_text(MAP, "m.yml");
    const std::string out = (dir / "sw/linux/gen/update_address_map.tcl").string();
    // A file already at the target makes the call go through replacement, so leftovers of the old
    // text would show in the comparison below.
    dir.write("sw/linux/gen/update_address_map.tcl", "old content");
    EXPECT_EQ(generate_tcl(map, out), out);
    EXPECT_EQ(testing_support::read_file(out), render_tcl(map));
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IRGRP, 0u);  // not left private like a temporary file
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "sw/linux/gen")) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary left behind
}

}  // namespace
}  // namespace kit::memory_map

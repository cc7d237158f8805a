/*
 * Checks the generated Tcl by running it in a real tclsh and comparing what it did with what the
 * map asks for. Each script test describes an open design with a few Tcl variables, renders a
 * script from a map and hands both to source_in_tclsh(), which turns the output of the run into a
 * Sourced record of calls, messages and final result. The fixture looks up tclsh before each test
 * and skips the test when there is none. The last test needs no tclsh, as it looks at the written
 * file alone.
 */
#include "kit/memory_map/tcl.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "support/text.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace kit::memory_map {
namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// Three segments that differ in ways the script text must reflect: leds and uart give no segment
// name and come out as Reg, while bram names Mem0, sits in a nested cell and has a base above 32
// bits.
constexpr const char* MAP = R"(design: kr260_system
address_spaces:
  - {name: apu, master: zynq_ultra_ps_e_0/Data, address_bits: 40}
peripherals:
  - {name: leds, cell: axi_gpio_0, interface: S_AXI, base: 0xA0000000, range: 64K}
  - {name: bram, cell: hier_0/axi_bram_ctrl_0, interface: S_AXI, segment: Mem0, base: 0x400000000, range: 8K}
  - {name: uart, cell: axi_uartlite_0, interface: S_AXI, base: 0xA0010000, range: 4K}
)";

// Searches the PATH entries in order and returns the first tclsh that may be executed. An unset
// PATH gives an empty stream, so the loop does not run and the result is std::nullopt.
std::optional<fs::path> find_tclsh() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry, as between the colons of /bin::/usr/bin, means the current
        // directory.
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / "tclsh";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// What one run of a script left behind, sorted by source_in_tclsh() from the lines of standard
// output, with calls and messages kept in the order they were printed.
struct Sourced {
    std::vector<std::string> calls;     // commands that changed the design
    std::vector<std::string> messages;  // the script's own report lines
    std::string result;                 // "ok" or the error it ended with
};

// Sources the generated script in tclsh over the stand-ins, with `design_setup` (Tcl that sets
// the open design) run first.
Sourced source_in_tclsh(const fs::path& tclsh, const std::string& script,
                        const std::string& design_setup) {
    TempDir dir;
    const fs::path script_file = dir.write("update_address_map.tcl", script);
    // The setup comes first so that its variables exist when TCL_STANDINS is sourced. The script
    // runs inside catch, so an error it ends with becomes a RESULT line and the calls made before
    // it are still printed.
    const fs::path harness =
        dir.write("harness.tcl", design_setup + "\nsource {" + std::string(TCL_STANDINS) + "}\n" +
                                     "if {[catch {source {" + script_file.string() +
                                     "}} why]} {puts \"RESULT $why\"} "
                                     "else {puts \"RESULT ok\"}\n"
                                     "foreach c $::calls {puts \"CALL $c\"}\n");
    const auto run = testing_support::run_program(tclsh, {harness.string()});
    // The harness catches the script's own errors, so a non-zero status means that the harness
    // broke, not that the script reported a problem.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Sourced s;
    for (const std::string_view line : support::split_lines(run.out)) {
        // rfind(prefix, 0) can match only at position 0, so it tests how the line starts; 5 and 7
        // are the lengths of the prefixes with their space. A line with neither prefix counts as a
        // message.
        if (line.rfind("CALL ", 0) == 0)
            s.calls.emplace_back(line.substr(5));
        else if (line.rfind("RESULT ", 0) == 0)
            s.result = std::string(line.substr(7));
        else
            s.messages.emplace_back(line);
    }
    return s;
}

class TclScriptTest : public ::testing::Test {
  protected:
    // Skipping here keeps the test body from running, so source() may dereference tclsh_ without a
    // check.
    void SetUp() override {
        tclsh_ = find_tclsh();
        if (!tclsh_)
            GTEST_SKIP() << "tclsh is not installed; the generated script cannot be checked";
    }
    Sourced source(const std::string& setup) {
        return source_in_tclsh(
            *tclsh_, render_tcl(MemoryMapParser::from_text(MAP, "sw/linux/system_memory_map.yml")),
            setup);
    }
    std::optional<fs::path> tclsh_;
};

// A design with the map's address space and its three slave segments but no bd_assigned entry, so
// that each segment has to be assigned. A test can append further set commands to it.
constexpr const char* FRESH_DESIGN = R"(
set ::bd_design kr260_system
set ::bd_spaces {zynq_ultra_ps_e_0/Data}
set ::bd_slaves {axi_gpio_0/S_AXI/Reg hier_0/axi_bram_ctrl_0/S_AXI/Mem0 axi_uartlite_0/S_AXI/Reg}
)";

TEST_F(TclScriptTest, AssignsEveryUnassignedSegment) {
    const Sourced s = source(FRESH_DESIGN);
    EXPECT_EQ(s.result, "ok");
    // Offsets are padded to 8 hex digits, or to 12 when they need more than 32 bits: 0x400000000
    // becomes 0x000400000000. Ranges become byte counts, 64K = 65536 = 0x00010000 and 8K =
    // 0x00002000. The calls follow the order of the map.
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

TEST_F(TclScriptTest, MovesAssignedSegmentsOnlyWhenTheyDiffer) {
    // leds already has its offset, and its 64K must compare equal to 0x00010000 as a number, so no
    // call is made for it. bram has the right offset but 4K where 8K is wanted, so it is set
    // again. uart has no entry and is assigned as in a fresh design. A master segment is named
    // after the last part of a nested cell: hier_0/axi_bram_ctrl_0 gives SEG_axi_bram_ctrl_0_Mem0.
    const Sourced s = source(std::string(FRESH_DESIGN) + R"(
set ::bd_assigned [dict create \
    zynq_ultra_ps_e_0/Data/SEG_axi_gpio_0_Reg {OFFSET 0xA0000000 RANGE 64K} \
    zynq_ultra_ps_e_0/Data/SEG_axi_bram_ctrl_0_Mem0 {OFFSET 0x000400000000 RANGE 4K}]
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
    // A moved line shows the old values as the design gives them and the new ones as the script
    // writes them, hence 4K -> 0x00002000. Moved and assigned segments both count as changed.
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

TEST_F(TclScriptTest, MissingOrRefusedSegmentsAreReportedAndFailTheScript) {
    // bram is left out of bd_slaves and uart is put in bd_refuse, which makes the two problems of
    // the result.
    const Sourced s = source(R"(
set ::bd_design kr260_system
set ::bd_spaces {zynq_ultra_ps_e_0/Data}
set ::bd_slaves {axi_gpio_0/S_AXI/Reg axi_uartlite_0/S_AXI/Reg}
set ::bd_refuse {axi_uartlite_0/S_AXI/Reg}
)");
    EXPECT_EQ(s.result, "address map: 2 segment(s) could not be set; see the messages above");
    // The two calls are those for leds and uart: the refused attempt is recorded too, while the
    // missing segment never gets as far as a call.
    ASSERT_EQ(s.calls.size(), 2u);  // the other segments are still applied
    EXPECT_EQ(s.messages[1],
              "address map: MISSING segment hier_0/axi_bram_ctrl_0/S_AXI/Mem0 (wanted in "
              "zynq_ultra_ps_e_0/Data at "
              "0x000400000000)");
    // Only the start of the line is compared, which leaves the text after the segment name open.
    EXPECT_EQ(s.messages[2].rfind("address map: FAILED to assign axi_uartlite_0/S_AXI/Reg", 0), 0u)
        << s.messages[2];
}

TEST_F(TclScriptTest, RefusesToRunWithoutTheRightDesign) {
    struct Case {
        const char* setup;
        const char* result;
    };
    // Neither setup lists address spaces or slave segments: the script has to stop on the design
    // name, before it makes a single call.
    const Case cases[] = {
        {"set ::bd_design {}",
         "address map: no block design is open; open it, then source this script again"},
        {"set ::bd_design other",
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
    const std::string pwned = (dir / "pwned").string();
    // Each name aims at a rule of Tcl: a line feed that ends a comment, with a bracketed command
    // after it; a final backslash that joins the next line to a comment; substitutions with quotes
    // and unbalanced braces; a line feed followed by a bare command. The file pwned appears only
    // if one of the exec commands runs.
    const std::string hostile[] = {
        "leds\n[exec touch " + pwned + "]",
        "trailing backslash \\",
        "$x ${y} [set z] \"quoted\" {open ; close} }{",
        "next line\nexec touch " + pwned,
    };
    std::string map =
        "design: kr260_system\naddress_spaces:\n"
        "  - {name: apu, master: zynq_ultra_ps_e_0/Data, address_bits: 40}\n"
        "peripherals:\n";
    const char* cells[] = {"axi_gpio_0", "axi_uartlite_0", "hier_0/axi_bram_ctrl_0", "c3"};
    for (size_t i = 0; i < 4; ++i) {
        std::string quoted;
        // Escapes the name for a YAML double-quoted scalar, so that the parser gives back the
        // exact text; a line feed becomes a backslash and an n.
        for (const char c : hostile[i]) {
            if (c == '\n')
                quoted += "\\n";
            else if (c == '"' || c == '\\')
                quoted += std::string("\\") + c;
            else
                quoted += c;
        }
        // The bases lie 64 KiB apart and are written in decimal: i = 2 gives 0xA0020000 as
        // 2684485632.
        map += "  - {name: \"" + quoted + "\", cell: " + cells[i] +
               ", interface: S_AXI, base: " + std::to_string(0xA0000000 + i * 0x10000) +
               ", range: 4K}\n";
    }
    // The path given for the map carries a substitution, a command and a backslash before a line
    // feed as well.
    const MemoryMapParser parsed =
        MemoryMapParser::from_text(map, "sw/linux/$x [exec touch " + pwned + "]\\\nmap.yml");
    // Guards the test itself: had the YAML escaping changed the name, the checks below would prove
    // nothing about it.
    ASSERT_EQ(parsed.segments()[0].peripheral, hostile[0]);
    const Sourced s = source_in_tclsh(*tclsh_, render_tcl(parsed), R"(
set ::bd_design kr260_system
set ::bd_spaces {zynq_ultra_ps_e_0/Data}
set ::bd_slaves {axi_gpio_0/S_AXI/Reg axi_uartlite_0/S_AXI/Reg hier_0/axi_bram_ctrl_0/S_AXI/Reg c3/S_AXI/Reg}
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

TEST(GenerateTclTest, WritesTheScriptCreatingItsDirectory) {
    TempDir dir;
    const MemoryMapParser map = MemoryMapParser::from_text(MAP, "m.yml");
    const std::string out = (dir / "sw/linux/gen/update_address_map.tcl").string();
    // Puts an old file at the target first, so the comparison below shows that the whole content
    // is replaced.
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

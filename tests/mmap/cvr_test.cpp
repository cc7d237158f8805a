// `cvr linux mmap` as a user runs it in a copy of the example project.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using testing_support::RunResult;
using testing_support::TempDir;

const std::string USAGE =
    "usage: cvr linux mmap\n\n"
    "  linux mmap   write sw/linux/gen/update_address_map.tcl from the YAML memory map that\n"
    "               project.yml names under memory_map, by default\n"
    "               sw/linux/system_memory_map.yml (run it in the project root)\n";

const std::string FIRST =
    "🗺  Generating Vivado address-map TCL from YAML...\n"
    "   YAML:   sw/linux/system_memory_map.yml\n"
    "   Output: sw/linux/gen/update_address_map.tcl\n";

class CvrTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::copy(EXAMPLE_PROJECT, proj(), fs::copy_options::recursive); }
    fs::path proj() const { return tmp_ / "proj"; }
    RunResult cvr(const std::vector<std::string>& args) const {
        return testing_support::run_program(
            CVR, args, testing_support::in_dir(proj(), {{"NO_COLOR", std::nullopt}}));
    }
    TempDir tmp_;
};

TEST_F(CvrTest, LinuxMmapWritesTheScriptAndReportsItPlainOffATerminal) {
    const RunResult r = cvr({"linux", "mmap"});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path out = proj() / "sw/linux/gen/update_address_map.tcl";
    const std::string script = testing_support::read_file(out);
    char kb[32];
    std::snprintf(kb, sizeof kb, "%.1f", static_cast<double>(script.size()) / 1024.0);
    EXPECT_EQ(
        r.out,
        FIRST + "✅ Address-map TCL emitted: sw/linux/gen/update_address_map.tcl (" + kb +
            " KB)\n   Source it inside Vivado (project open) to update BD address segments.\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CvrTest, GeneratedExampleScriptRunsInTclsh) {
    if (!testing_support::have_command("tclsh")) GTEST_SKIP() << "tclsh is not installed";
    ASSERT_EQ(cvr({"linux", "mmap"}).status, 0);
    // The example design as Vivado would hold it: every slave there, the LEDs already assigned.
    const std::string harness = R"(
set ::bd_design kr260_system
set ::bd_spaces {zynq_ultra_ps_e_0/Data}
set ::bd_slaves {axi_gpio_leds/S_AXI/Reg motor/pwm_gen_0/s_axi_ctrl/Reg motor/encoder_0/s_axi_ctrl/Reg
    axi_uartlite_0/S_AXI/Reg axi_iic_0/S_AXI/Reg axi_intc_0/s_axi/Reg axi_dma_0/S_AXI_LITE/Reg
    axi_bram_ctrl_0/S_AXI/Mem0 video/axi_bram_ctrl_1/S_AXI/Mem0}
set ::bd_assigned [dict create zynq_ultra_ps_e_0/Data/SEG_axi_gpio_leds_Reg {OFFSET 0xA0000000 RANGE 64K}]
source {)" + std::string(TCL_STANDINS) +
                                R"(}
source sw/linux/gen/update_address_map.tcl
foreach c $::calls {puts "CALL $c"}
)";
    tmp_.write("harness.tcl", harness);
    const RunResult r = testing_support::run_program(
        "/bin/sh", {"-c", "exec tclsh \"$0\"", (tmp_ / "harness.tcl").string()},
        testing_support::in_dir(proj()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("address map: 8 changed, 1 unchanged, 0 problem(s)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find(
            "CALL assign_bd_address -offset 0x000400000000 -range 0x00100000 -target_address_space "
            "zynq_ultra_ps_e_0/Data video/axi_bram_ctrl_1/S_AXI/Mem0 -force\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("CALL set_property"), std::string::npos) << r.out;
}

TEST_F(CvrTest, MissingMemoryMapFailsAfterTheFirstMessage) {
    fs::remove(proj() / "sw/linux/system_memory_map.yml");
    const RunResult r = cvr({"linux", "mmap"});
    EXPECT_EQ(r.status, 1);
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
              "cvr: value failure: " + proj().string() +
                  "/sw/linux/system_memory_map.yml:3:45: peripherals[0] (g): range: 0xc00 is "
                  "not a power of two\n");
}

TEST_F(CvrTest, AnythingElseGetsTheUsage) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const Case cases[] = {
        {{}, 2, "", "cvr: no command given\n" + USAGE},
        {{"--help"}, 0, USAGE, ""},
        {{"build"}, 2, "", "cvr: unknown command 'build'\n" + USAGE},
        {{"linux"}, 2, "", "cvr: linux: no step given\n" + USAGE},
        {{"linux", "crosscheck"}, 2, "", "cvr: linux: unknown step 'crosscheck'\n" + USAGE},
        {{"linux", "mmap", "extra"}, 2, "", "cvr: linux mmap: takes no arguments\n" + USAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        const RunResult r = cvr(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(proj() / "sw/linux/gen"));
}

}  // namespace

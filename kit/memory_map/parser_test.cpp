/*
 * Feeds small YAML memory maps to the parser and compares the address spaces, segments and error
 * messages that come out. Accepted maps are checked through the parser's getters; refused ones are
 * caught as MapError and compared by line, column and wording, while broken YAML and a missing
 * file are expected as exceptions of their own. Expected positions count lines and columns inside
 * the string literals, so adding or moving a line in an input shifts the numbers in its
 * expectations. The last test covers the default paths instead and parses no map.
 */
#include "kit/memory_map/parser.hpp"

#include <gtest/gtest.h>

#include "kit/memory_map/paths.hpp"
#include "kit/yaml/document.hpp"
#include "tests/support/temp_dir.hpp"

namespace kit::memory_map {
namespace {

// Two peripherals give three segments here: leds names no address space and is mapped in both apu
// and rpu, while the block RAM controller is limited to apu. Fields left out on purpose exercise
// the defaults: rpu has no address_bits, leds has no segment, and the second peripheral has no
// name.
constexpr const char* GOOD = R"(design: kr260_system
address_spaces:
  - name: apu
    master: zynq_ultra_ps_e_0/Data
    address_bits: 40
  - name: rpu
    master: hier_rt/microblaze_0/Data
peripherals:
  - name: leds
    cell: axi_gpio_0
    interface: S_AXI
    base: 0xA0000000
    range: 64K
  - cell: hier_dma/axi_bram_ctrl_0
    interface: S_AXI
    segment: Mem0
    base: 0x400000000
    range: 0x10000
    address_spaces: [apu]
)";

// The suffixes are binary multiples, so 4K is 4 * 1024 = 4096, and they may follow a hexadecimal
// number too: 0x10K is 16 * 1024 = 16384.
TEST(ParseSizeTest, AcceptsTheFormsVivadoUsers) {
    struct Case {
        const char* text;
        // Holds no value where the text must be refused, so one comparison of optionals covers
        // both outcomes and a refusal cannot be mistaken for the number 0.
        std::optional<std::uint64_t> value;
    };
    // The last two rows probe overflow in two places. 18446744073709551616 is 2^64, one more than
    // 64 bits hold, so the digits alone are too large; 16777216T is 2^24 * 2^40 = 2^64, where the
    // digits fit and only the multiplication by the suffix overflows. A sign, an inner space, a
    // bare prefix, a bare suffix and trailing letters are refused as a whole instead of being read
    // up to the bad character.
    const Case cases[] = {
        {"4096", 4096},
        {"0x1000", 4096},
        {"0X1000", 4096},
        {"4K", 4096},
        {"64k", 65536},
        {"16M", 16u << 20},
        {"1G", 1u << 30},
        {"0x000800000000", 0x800000000},
        {"2T", 2ull << 40},
        {"0x10K", 16u << 10},
        {"", std::nullopt},
        {"-4", std::nullopt},
        {"4 K", std::nullopt},
        {"0x", std::nullopt},
        {"K", std::nullopt},
        {"12abc", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"16777216T", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_size(c.text), c.value);
    }
}

// Segments come out in the order of the peripherals, and for one peripheral in the order of the
// address spaces, so the indexes below are part of what is checked.
TEST(MemoryMapParserTest, ReadsSpacesAndOneSegmentPerMaster) {
    const MemoryMapParser map = MemoryMapParser::from_text(GOOD, "sw/linux/system_memory_map.yml");
    EXPECT_EQ(map.design(), "kr260_system");
    ASSERT_EQ(map.address_spaces().size(), 2u);
    // 32 is the width taken when address_bits is absent, and 6 is the line of GOOD on which the
    // rpu entry starts.
    EXPECT_EQ(map.address_spaces()[1], (AddressSpace{"rpu", "hier_rt/microblaze_0/Data", 32, 6}));
    ASSERT_EQ(map.segments().size(), 3u);
    // The range 64K arrives as 0x10000, the missing segment as "Reg", and the final 9 is the line
    // where the leds entry starts. The segment also carries the master of its address space, not
    // just the name of the space.
    EXPECT_EQ(map.segments()[0], (Segment{"leds", "axi_gpio_0", "S_AXI", "Reg", 0xA0000000, 0x10000,
                                          "apu", "zynq_ultra_ps_e_0/Data", 9}));
    EXPECT_EQ(map.segments()[1].address_space, "rpu");
    // The slave path joins cell, interface and segment with slashes; the cell may itself contain a
    // slash, as hier_dma/axi_bram_ctrl_0 does.
    EXPECT_EQ(map.segments()[2].slave(), "hier_dma/axi_bram_ctrl_0/S_AXI/Mem0");
    // Without a name field the peripheral is called by its cell.
    EXPECT_EQ(map.segments()[2].peripheral, "hier_dma/axi_bram_ctrl_0");
    // 0x400000000 is 2^34, which fits the 40 bits of apu but not the 32 bits of rpu. The entry's
    // address_spaces list is what keeps it out of rpu.
    EXPECT_EQ(map.segments()[2].base, 0x400000000u);
}

// Each row breaks one rule and expects the position of the value at fault. Two kinds differ: a
// missing field is reported where its entry starts, and an unknown field at its key.
TEST(MemoryMapParserTest, BadInputNamesFileLineEntryAndField) {
    const std::string head = "address_spaces:\n  - name: apu\n    master: ps7/Data\nperipherals:\n";
    const std::string p = "  - cell: gpio\n    interface: S_AXI\n";
    struct Case {
        const char* name;
        std::string text;
        const char* what;
    };
    // Worked numbers: 0x40001000 is misaligned because 0x1000 is left over after dividing by the
    // range 0x10000. 0x100000000 is the first address past a 32-bit space, so not even 4K fits
    // there. In the overlap row the uart at 0x40008000 falls inside gpio, which ends at 0x40000000
    // + 0x10000 - 1 = 0x4000ffff; the error is placed at the later entry and names the line of the
    // earlier one.
    const Case cases[] = {
        {"missing range", head + p + "    base: 0x40000000\n",
         "m.yml:5:5: error: peripherals[0] (gpio): range: missing field"},
        {"not a power of two", head + p + "    base: 0x40000000\n    range: 0x3000\n",
         "m.yml:8:12: error: peripherals[0] (gpio): range: 0x3000 is not a power of two"},
        {"misaligned", head + p + "    base: 0x40001000\n    range: 64K\n",
         "m.yml:7:11: error: peripherals[0] (gpio): base: 0x40001000 is not a multiple of the "
         "range "
         "0x10000"},
        {"does not fit", head + p + "    base: 0x100000000\n    range: 4K\n",
         "m.yml:7:11: error: peripherals[0] (gpio): base: 0x100000000 + 0x1000 does not fit in the "
         "32-bit "
         "address space 'apu'"},
        {"overlap",
         head + p + "    base: 0x40000000\n    range: 64K\n" +
             "  - cell: uart\n    interface: S_AXI\n    base: 0x40008000\n    range: 4K\n",
         "m.yml:11:11: error: peripherals[1] (uart): base: 0x40008000-0x40008fff overlaps gpio "
         "(0x40000000-0x4000ffff, line 5) in 'apu'"},
        {"mapped twice",
         head + p + "    base: 0x40000000\n    range: 4K\n" + p +
             "    base: 0x50000000\n    range: 4K\n",
         "m.yml:9:11: error: peripherals[1] (gpio): cell: gpio/S_AXI/Reg is already mapped in "
         "'apu' on "
         "line "
         "5"},
        {"unknown field", head + p + "    base: 0\n    range: 4K\n    rnage: 4K\n",
         "m.yml:9:5: error: peripherals[0] (gpio): rnage: unknown field; did you mean 'range'?"},
        {"bad address", head + p + "    base: 4 GB\n    range: 4K\n",
         "m.yml:7:11: error: peripherals[0] (gpio): base: '4 GB' is not an address (decimal, 0x "
         "hex, or "
         "with "
         "a K/M/G/T suffix)"},
        {"unknown space", head + p + "    base: 0\n    range: 4K\n    address_spaces: [rpu]\n",
         "m.yml:9:22: error: peripherals[0] (gpio): address_spaces: no address space named 'rpu'; "
         "did you mean 'apu'?"},
        {"bad cell name",
         head + "  - cell: \"gpio]; exec rm\"\n    interface: S_AXI\n    base: 0\n    range: 4K\n",
         "m.yml:5:12: error: peripherals[0] (gpio]; exec rm): cell: 'gpio]; exec rm' is not a "
         "block-design "
         "cell"},
        {"no spaces", "peripherals: []\n",
         "m.yml:1:1: error: memory map: address_spaces: must be a non-empty list of processor "
         "address "
         "spaces"},
        {"master without space",
         "address_spaces:\n  - name: apu\n    master: ps7\nperipherals: []\n",
         "m.yml:3:13: error: address_spaces[0]: master: 'ps7' is not <cell>/<address space>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)MemoryMapParser::from_text(c.text, "m.yml");
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "no failure";
        } catch (const MapError& e) {
            // The first line is the diagnostic; the source line and the caret follow it.
            const std::string what = e.what();
            if (*c.what) {
                EXPECT_EQ(what.substr(0, what.find('\n')), c.what);
            } else {
                EXPECT_EQ(std::string(e.what()).rfind("m.yml:", 0), 0u) << e.what();
            }
        }
    }
}

// One reading reports every problem it can: each entry is read on after a problem in another,
// a name of an address space given up on is not reported again, and past the limit the rest
// are counted.
TEST(MemoryMapParserTest, EveryProblemOfTheFileInOneRun) {
    const std::string text =
        "address_spaces:\n  - {name: apu, master: ps7/Data, adress_bits: 40}\n"
        "  - {name: rpu, master: bad}\n"
        "peripherals:\n  - {cell: a, interface: S, base: 0, range: 3}\n"
        "  - {cell: b, interface: S, base: 0, range: 4K, address_spaces: [rpu]}\n"
        "  - {cell: c, interface: S, base: 0x1000, range: 4K, address_spaces: [apv]}\n";
    try {
        (void)MemoryMapParser::from_text(text, "m.yml");
        ADD_FAILURE() << "no failure";
    } catch (const MapError& e) {
        // Built from the structured diagnostics rather than from what(), so the file name, the
        // quoted source lines and the carets play no part in the comparison.
        std::vector<std::string> firsts;
        for (const support::Diagnostic& d : e.diagnostics())
            firsts.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
                             d.message);
        EXPECT_EQ(firsts, (std::vector<std::string>{
                              "2:35: address_spaces[0]: adress_bits: unknown field; did you mean "
                              "'address_bits'?",
                              "3:25: address_spaces[1]: master: 'bad' is not <cell>/<address "
                              "space>",
                              "5:45: peripherals[0] (a): range: 0x3 is not a power of two",
                              "7:71: peripherals[2] (c): address_spaces: no address space named "
                              "'apv'; did you mean 'apu'?"}));
    }

    std::string many = "address_spaces:\n  - {name: apu, master: ps7/Data}\nperipherals:\n";
    // The 25 entries also share one cell and one base, yet exactly 25 problems are expected. An
    // entry whose range is refused must not go on to be reported as mapped twice or as
    // overlapping.
    for (int i = 0; i < 25; ++i) many += "  - {cell: c, interface: S, base: 0, range: 3}\n";
    try {
        (void)MemoryMapParser::from_text(many, "m.yml");
        ADD_FAILURE() << "no failure";
    } catch (const MapError& e) {
        const std::string what = e.what();
        // 20 diagnostics are kept and the other 25 - 20 = 5 are only counted.
        EXPECT_EQ(e.diagnostics().size(), 20u);
        EXPECT_EQ(e.dropped(), 5u);
        // Cuts out what follows the last newline, since the count of hidden errors has to be the
        // closing line of the message.
        EXPECT_EQ(what.substr(what.rfind('\n') + 1), "m.yml: error: 5 more errors not shown");
    }
}

// The first lines of the diagnostics of the refusal of `text`, as "<line>:<column>: <message>";
// none when the map is accepted.
std::vector<std::string> problems_of(const std::string& text) {
    // Only a MapError is turned into text. An exception of another type passes through to the
    // calling test, so it cannot be taken for an accepted map.
    try {
        (void)MemoryMapParser::from_text(text, "m.yml");
    } catch (const MapError& e) {
        std::vector<std::string> firsts;
        for (const support::Diagnostic& d : e.diagnostics())
            firsts.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
                             d.message);
        return firsts;
    }
    return {};
}

constexpr const char* TWO_SPACES_ONE_MASTER =
    "address_spaces:\n"
    "  - {name: apu, master: zynq_ultra_ps_e_0/Data}\n"
    "  - {name: apu_hi, master: zynq_ultra_ps_e_0/Data, address_bits: 40}\n"
    "peripherals:\n";

// What one master address space of the block design cannot hold, however the map's address
// spaces divide it: a slave segment twice, overlapping segments, two slave segments under one
// master segment name. Each problem is at its field and names the other segment's line, and its
// address space when that is another of the same master; all of them in one run.
TEST(MemoryMapParserTest, AddressSpacesOfOneMasterAreOneSpace) {
    // The explanation expected when the two segments sit in differently named address spaces. It
    // is absent where both are in the same space, because there the clash needs no further reason.
    const std::string one_master =
        "; 'apu' and 'apu_hi' name the same master zynq_ultra_ps_e_0/Data, one address space in "
        "the block design";
    struct Case {
        const char* name;
        std::string text;
        // An empty list means that the map must be accepted.
        std::vector<std::string> problems;
    };
    // The master segment name is SEG_, the last part of the cell, an underscore and the segment.
    // Cell a with segment b_Reg and cell a_b with segment Reg thus both give SEG_a_b_Reg, although
    // their slave paths differ. The bases in that row are 4K apart so that only the names clash.
    // The two bram entries share one cell and differ by interface, so their message gives no
    // advice to rename a cell.
    const Case cases[] = {
        {"one slave in both spaces of one master, by default",
         std::string(TWO_SPACES_ONE_MASTER) +
             "  - {name: uart, cell: axi_uartlite_0, interface: S_AXI, base: 0xA0010000, range: "
             "4K}\n",
         {"5:24: peripherals[0] (uart): cell: axi_uartlite_0/S_AXI/Reg is already mapped in "
          "'apu' on line 5" +
          one_master}},
        {"overlap across two spaces of one master",
         std::string(TWO_SPACES_ONE_MASTER) +
             "  - {name: gpio, cell: axi_gpio_0, interface: S_AXI, base: 0xA0000000, range: 64K, "
             "address_spaces: [apu]}\n"
             "  - {name: uart, cell: axi_uartlite_0, interface: S_AXI, base: 0xA0008000, range: "
             "4K, address_spaces: [apu_hi]}\n",
         {"6:64: peripherals[1] (uart): base: 0xa0008000-0xa0008fff overlaps gpio "
          "(0xa0000000-0xa000ffff, line 5) in 'apu'" +
          one_master}},
        {"master segments named alike in one space, every such pair in one run",
         "address_spaces:\n  - {name: apu, master: zynq_ultra_ps_e_0/Data}\nperipherals:\n"
         "  - {name: left, cell: left/gpio, interface: S_AXI, base: 0xA0000000, range: 4K}\n"
         "  - {name: right, cell: right/gpio, interface: S_AXI, base: 0xA0001000, range: 4K}\n"
         "  - {name: ab, cell: a_b, interface: S_AXI, base: 0xA0002000, range: 4K}\n"
         "  - {name: a, cell: a, interface: S_AXI, segment: b_Reg, base: 0xA0003000, range: 4K}\n"
         "  - {cell: bram, interface: S_AXI, base: 0xA0004000, range: 4K}\n"
         "  - {cell: bram, interface: S_CTRL, base: 0xA0005000, range: 4K}\n",
         {"5:25: peripherals[1] (right): cell: right/gpio/S_AXI/Reg would get the master segment "
          "SEG_gpio_Reg of left/gpio/S_AXI/Reg in 'apu' on line 4 (Vivado names it after the "
          "last part of the cell and the segment: rename a cell)",
          "7:21: peripherals[3] (a): cell: a/S_AXI/b_Reg would get the master segment "
          "SEG_a_b_Reg of a_b/S_AXI/Reg in 'apu' on line 6 (Vivado names it after the last part "
          "of the cell and the segment: rename a cell)",
          "9:12: peripherals[5] (bram): cell: bram/S_CTRL/Reg would get the master segment "
          "SEG_bram_Reg of bram/S_AXI/Reg in 'apu' on line 8 (Vivado names it after the last "
          "part of the cell and the segment)"}},
        {"master segments named alike across two spaces of one master, beside an overlap",
         std::string(TWO_SPACES_ONE_MASTER) +
             "  - {name: left, cell: left/gpio, interface: S_AXI, base: 0xA0000000, range: 4K, "
             "address_spaces: [apu]}\n"
             "  - {name: right, cell: right/gpio, interface: S_AXI, base: 0xA0001000, range: 4K, "
             "address_spaces: [apu_hi]}\n"
             "  - {name: uart, cell: axi_uartlite_0, interface: S_AXI, base: 0xA0000800, range: "
             "2K, address_spaces: [apu_hi]}\n",
         {"6:25: peripherals[1] (right): cell: right/gpio/S_AXI/Reg would get the master segment "
          "SEG_gpio_Reg of left/gpio/S_AXI/Reg in 'apu' on line 5" +
              one_master +
              " (Vivado names it after the last part of the cell and the segment: rename a cell)",
          "7:64: peripherals[2] (uart): base: 0xa0000800-0xa0000fff overlaps left "
          "(0xa0000000-0xa0000fff, line 5) in 'apu'" +
              one_master}},
        // Shown as the entry's label shows it, never raw: no line of its own, no reordering.
        {"a name that would forge lines, in the overlap message",
         "address_spaces:\n  - {name: apu, master: ps/Data}\n  - {name: hi, master: ps/Data}\n"
         "peripherals:\n"
         "  - {name: \"x\\n\\u2705 emitted\\r\\u202e\", cell: gpio, interface: S_AXI, base: 0, "
         "range: 64K, address_spaces: [apu]}\n"
         "  - {name: uart, cell: uart, interface: S_AXI, base: 0x1000, range: 4K, "
         "address_spaces: [apu]}\n"
         "  - {name: spi, cell: spi, interface: S_AXI, base: 0x2000, range: 4K, "
         "address_spaces: [hi]}\n",
         {"6:54: peripherals[1] (uart): base: 0x1000-0x1fff overlaps \"x\\n\u2705 "
          "emitted\\r\\u202e\" (0x0-0xffff, line 5) in 'apu'",
          "7:52: peripherals[2] (spi): base: 0x2000-0x2fff overlaps \"x\\n\u2705 "
          "emitted\\r\\u202e\" (0x0-0xffff, line 5) in 'apu'; 'apu' and 'hi' name the same "
          "master ps/Data, one address space in the block design"}},
        // Different address spaces of one cell are different masters: each holds its own
        // SEG_zynq_ultra_ps_e_0_HP0_DDR_LOW, as Vivado writes them for a DMA engine.
        {"spaces of different masters of one cell",
         "address_spaces:\n"
         "  - {name: sg, master: axi_dma_0/Data_SG}\n"
         "  - {name: mm2s, master: axi_dma_0/Data_MM2S}\n"
         "peripherals:\n"
         "  - {name: ddr, cell: zynq_ultra_ps_e_0, interface: S_AXI_HP0_FPD, segment: "
         "HP0_DDR_LOW, base: 0, range: 512M}\n"
         "  - {name: gpio, cell: left/gpio, interface: S_AXI, base: 0xA0000000, range: 4K, "
         "address_spaces: [sg]}\n"
         "  - {name: gpio2, cell: right/gpio, interface: S_AXI, base: 0xA0000000, range: 4K, "
         "address_spaces: [mm2s]}\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares complete lists, so a problem that is missing, added or out of order fails the
        // case.
        EXPECT_EQ(problems_of(c.text), c.problems);
    }
}

// An empty memory map is an empty mapping, as every kit YAML file: it lacks its address spaces.
TEST(MemoryMapParserTest, AnEmptyMapIsAnEmptyMapping) {
    // One text has no characters at all and the other only a comment; both must give the same two
    // errors.
    for (const char* text : {"", "# nothing yet\n"}) {
        SCOPED_TRACE(text);
        try {
            (void)MemoryMapParser::from_text(text, "m.yml");
            ADD_FAILURE() << "no failure";
        } catch (const MapError& e) {
            // The whole message is compared here, not just its first line. Both errors stand at
            // 1:1, as there is no entry to point to, and no source line or caret is expected
            // between them.
            EXPECT_EQ(std::string(e.what()),
                      "m.yml:1:1: error: memory map: address_spaces: must be a non-empty list of "
                      "processor address spaces\nm.yml:1:1: error: memory map: peripherals: "
                      "must be a list of peripherals");
        }
    }
}

// Malformed YAML is a parse failure with its place, not a value of the map.
TEST(MemoryMapParserTest, MalformedYamlIsAParseFailure) {
    const std::string spaces = "address_spaces:\n  - {name: apu, master: ps7/Data}\n";
    // The unclosed list is noticed only where the text ends, at 2:1, and its row leaves the
    // wording after "error: " open. A duplicate key is placed at its second occurrence: column 38
    // is the second base, not the first.
    const std::pair<std::string, std::string> cases[] = {
        {"address_spaces: [\n", "m.yml:2:1: error: "},
        {spaces + "peripherals: []\nperipherals: []\n",
         "m.yml:4:1: error: duplicate key 'peripherals'"},
        {spaces + "peripherals:\n  - {cell: g, interface: S, base: 0, base: 4K, range: 4K}\n",
         "m.yml:4:38: error: duplicate key 'base'"},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        try {
            (void)MemoryMapParser::from_text(text, "m.yml");
            ADD_FAILURE() << "no failure";
        } catch (const yaml::ParseError& e) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test; 0 means that the message begins with the expected text.
            EXPECT_EQ(std::string(e.what()).rfind(want, 0), 0u) << e.what();
        }
    }
}

// Many peripherals are placed in n log n; the overlap found is the one that touches.
TEST(MemoryMapParserTest, ManyPeripheralsAndTheOverlapAmongThem) {
    std::string text = "address_spaces:\n  - {name: apu, master: ps7/Data}\nperipherals:\n";
    // Bases are 8192 apart and ranges 4096 long, so a 4K gap follows each peripheral and none
    // overlap. The highest base, 19999 * 8192 = 0x9C3E000, stays well inside the default 32-bit
    // space.
    for (int i = 0; i < 20000; ++i)
        text += "  - {cell: c" + std::to_string(i) +
                ", interface: S, base: " + std::to_string(i * 8192) + ", range: 4K}\n";
    EXPECT_EQ(MemoryMapParser::from_text(text, "m.yml").segments().size(), 20000u);
    // 0x4000000 is 64M, so the new entry is aligned to its range and fits the space; overlap is
    // the only rule it breaks. It spans 0x4000000 to 0x7FFFFFF and covers c8192 (8192 * 8192 =
    // 0x4000000) through c16383.
    text += "  - {cell: late, interface: S, base: 0x4000000, range: 64M}\n";
    try {
        (void)MemoryMapParser::from_text(text, "m.yml");
        ADD_FAILURE() << "no failure";
    } catch (const MapError& e) {
        // Thousands of peripherals overlap the late one, so the check asks only that one of them
        // is named and leaves open which.
        EXPECT_NE(std::string(e.what()).find("overlaps c"), std::string::npos) << e.what();
    }
}

TEST(MemoryMapParserTest, SegmentsAtTheTopOfA64BitSpaceFit) {
    // 0xFFFFFFFFFFFFF000 + 0x1000 is 2^64, which wraps to 0 in 64-bit arithmetic. A check using
    // that sum as the end would refuse a segment that fits exactly, or misjudge its overlap with
    // the one at 0. The higher segment is listed first, so the order of the bases in the file must
    // not matter either.
    const MemoryMapParser map = MemoryMapParser::from_text(
        "address_spaces:\n  - {name: a, master: cpu/Data, address_bits: 64}\n"
        "peripherals:\n  - {cell: top, interface: S, base: 0xFFFFFFFFFFFFF000, range: 4K}\n"
        "  - {cell: low, interface: S, base: 0, range: 4K}\n",
        "m.yml");
    EXPECT_EQ(map.segments().size(), 2u);
}

TEST(MemoryMapParserTest, MissingFileIsFileNotFound) {
    testing_support::TempDir dir;
    // Points into a fresh temporary directory where nothing is written, so the file is certain to
    // be absent.
    const std::string path = (dir / "none.yml").string();
    try {
        // Construction from a path already reads the file, so the failure is expected here and not
        // at a later query.
        MemoryMapParser parser(path);
        FAIL() << "no failure";
    } catch (const support::FileNotFound& e) {
        EXPECT_EQ(std::string(e.what()).rfind("memory map not found: " + path, 0), 0u) << e.what();
    }
}

// The project.yml of the temporary project ends the search for one: nothing outside it is read.
TEST(PathsTest, DefaultsLieUnderTheProjectRoot) {
    testing_support::TempDir dir;
    // The configuration has no memory_map key, which makes the resolver fall back to the default
    // place.
    dir.write("proj/project.yml", "name: demo\n");
    const std::filesystem::path root = dir / "proj";
    // The map itself was never written: resolving a path does not require the file to exist, and
    // its absence is reported only when it is read.
    EXPECT_EQ(resolve_memory_map_yml(root), root / "sw/linux/system_memory_map.yml");
    // A root given with a trailing slash must lead to the same directory as one without.
    EXPECT_EQ(resolve_gen_dir(root.string() + "/"), root / "sw/linux/gen");
}

}  // namespace
}  // namespace kit::memory_map

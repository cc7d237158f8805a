/*
 * Exercises the QSF guard on two levels. Small settings texts and real project files go through
 * verify_quartus_qsf and the kit's parser, which fixes how Tcl syntax turns into violations. An
 * injected parser instead shows what the guard does around the parsing: no call for a path that is
 * not a regular file, one call otherwise, and exceptions passed on. Results are compared as whole
 * vectors, so the order of the messages counts and an extra one fails.
 */
#include "sdk/engine/qsf_check.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown.hpp"

namespace {

using namespace sdk::engine::qsf_check;
namespace fs = std::filesystem;
using Violations = std::vector<std::string>;

const std::string FAMILY = "FAMILY missing or empty";
const std::string DEVICE = "DEVICE missing or empty";
const std::string CLOCK = "DEVICE_INITIALIZATION_CLOCK missing (an HPS/EMIF design requires it)";

TEST(VerifyQuartusQsf, AssignmentChecks) {
    struct Case {
        const char* what;
        const char* qsf;
        bool require_clock;
        Violations expected;
    };
    // Lacks the clock on purpose: the first two cases share it and differ only in the flag, so the
    // flag alone brings in the CLOCK message.
    const char* complete =
        "set_global_assignment -name FAMILY \"Agilex 5\"\nset_global_assignment -name DEVICE "
        "A5ED065BB32AE4SR0\n";
    // In the bracket case the braces make "] ; set_global_assignment -name DEVICE 5CSEMA5F31C6 ;
    // [" one plain word for list, so nothing in it runs and DEVICE stays unassigned. In the quoted
    // case "] ; x" is likewise one word, the bracket ends at the second "]", and FAMILY gets a
    // non-blank value.
    const Case cases[] = {
        {"family and device", complete, false, {}},
        {"the flag needs the clock", complete, true, {CLOCK}},
        {"clock present",
         "set_global_assignment -name FAMILY F\nset_global_assignment -name DEVICE D\n"
         "set_global_assignment -name DEVICE_INITIALIZATION_CLOCK OSC_CLK_1_125MHZ\n",
         true,
         {}},
        {"blank family",
         "set_global_assignment -name FAMILY \"   \"\nset_global_assignment -name DEVICE D\n",
         false,
         {FAMILY}},
        {"Unicode blanks",
         "set_global_assignment -name FAMILY \"\\u00a0\\u3000\"\nset_global_assignment -name "
         "DEVICE D\n",
         false,
         {FAMILY}},
        {"empty device",
         "set_global_assignment -name FAMILY F\nset_global_assignment -name DEVICE \"\"\n",
         false,
         {DEVICE}},
        {"nothing assigned", "# empty\n", false, {FAMILY, DEVICE}},
        {"nothing assigned, with the flag", "", true, {FAMILY, DEVICE, CLOCK}},
        {"empty clock says missing",
         "set_global_assignment -name FAMILY F\nset_global_assignment -name DEVICE D\n"
         "set_global_assignment -name DEVICE_INITIALIZATION_CLOCK {}\n",
         true,
         {CLOCK}},
        {"names in any case",
         "set_global_assignment -name family F\nset_global_assignment -name Device D\n",
         false,
         {}},
        {"scoped assignments are not global",
         "set_global_assignment -name FAMILY F -section_id Top\nset_global_assignment -name DEVICE "
         "D -entity top\n",
         false,
         {FAMILY, DEVICE}},
        {"disabled assignments are not in effect",
         "set_global_assignment -name FAMILY F -disable\nset_global_assignment -name DEVICE D\n",
         false,
         {FAMILY}},
        {"removed assignments are gone",
         "set_global_assignment -name FAMILY F\nset_global_assignment -name DEVICE "
         "D\nset_global_assignment -name DEVICE -remove\n",
         false,
         {DEVICE}},
        {"an assignment inside a braced word of a bracket is no assignment",
         "set_global_assignment -name FAMILY F\nset_global_assignment -name "
         "PROJECT_OUTPUT_DIRECTORY [list {] ; set_global_assignment -name DEVICE 5CSEMA5F31C6 ; "
         "[}]\n",
         false,
         {DEVICE}},
        {"a quoted word of a bracket holds \"]\"",
         "set_global_assignment -name FAMILY [string trim \"] ; x\"]\nset_global_assignment "
         "-name DEVICE D\n",
         false,
         {}},
        {"instance assignments are not global",
         "set_instance_assignment -name FAMILY F -to x\nset_global_assignment -name DEVICE D\n",
         false,
         {FAMILY}},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path qsf = dir.write("top.qsf", c.qsf);
        EXPECT_EQ(verify_quartus_qsf(qsf, {.require_device_init_clock = c.require_clock}),
                  c.expected);
    }
}

// A parser that counts its calls, so the tests see when and how often the guard reads the file.
struct CountingParser {
    int calls = 0;
    kit::qsf::AssignmentLookup result;
    // The function holds a pointer to this object, so the object must outlive it. Copies of the
    // function, such as those std::function makes, add to the same count.
    detail::Parser parser() {
        return [this](const fs::path&) {
            ++calls;
            return result;
        };
    }
};

TEST(VerifyQuartusQsf, NotARegularFileStandsAlone) {
    testing_support::TempDir dir;
    fs::create_directory(dir / "sub");
    // The link's target does not exist. is_regular_file follows links, so it finds no regular file
    // here.
    fs::create_symlink(dir / "nowhere.qsf", dir / "dangling.qsf");
    // A regular file, named by the part of a path before a NUL byte.
    (void)dir.write("good.qsf", "set_global_assignment -name FAMILY F\n");
    const std::string root = dir.path().string();
    struct Case {
        fs::path path;
        std::string shown;
    };
    // The shown text is tidied: "//", "/./" and a trailing "/" go, while ".." stays, and the empty
    // path reads ".". Paths with a NUL or newline come out quoted and escaped. The length 14
    // counts the 9 characters of "/good.qsf", the NUL and the 4 of "junk"; without it the string
    // would end at the NUL and name the good file.
    const Case cases[] = {
        {dir / "missing.qsf", root + "/missing.qsf"},
        {dir / "sub", root + "/sub"},
        {root + "//sub/./", root + "/sub"},
        {root + "/sub/../missing.qsf", root + "/sub/../missing.qsf"},
        {dir / "dangling.qsf", root + "/dangling.qsf"},
        {"", "."},
        {root + std::string("/good.qsf\0junk", 14), "\"" + root + "/good.qsf\\000junk\""},
        {root + "/new\nline", "\"" + root + "/new\\nline\""},
    };
    for (const Case& c : cases) {
        // With the flag set the clock would be missing too; the lone message shows that the guard
        // returns before it checks assignments.
        for (const bool flag : {false, true}) {
            SCOPED_TRACE(c.path.string() + (flag ? " with the flag" : ""));
            CountingParser counting;
            EXPECT_EQ(detail::verify_with_parser(c.path, {.require_device_init_clock = flag},
                                                 counting.parser()),
                      Violations{"QSF not found: " + c.shown});
            EXPECT_EQ(counting.calls, 0);
        }
    }
    EXPECT_EQ(verify_quartus_qsf(std::string("")), Violations{"QSF not found: ."});
    // Length 10 keeps the NUL as the last character. good.qsf exists and lacks DEVICE, so a check
    // that dropped the NUL would report "DEVICE missing or empty" instead.
    EXPECT_EQ(verify_quartus_qsf(root + std::string("/good.qsf\0", 10)),
              Violations{"QSF not found: \"" + root + "/good.qsf\\000\""});
}

TEST(VerifyQuartusQsf, ParserIsCalledOnceWithThePath) {
    testing_support::TempDir dir;
    const fs::path qsf = dir.write("top.qsf", "");
    fs::create_symlink(qsf, dir / "link.qsf");
    for (const fs::path& path : {qsf, dir / "link.qsf"}) {
        SCOPED_TRACE(path.string());
        CountingParser counting;
        // Keys without the "global:" prefix must not count: FAMILY and the clock are there under
        // bare names and still reported, while DEVICE passes.
        counting.result = {
            {"FAMILY", "bare key"}, {"global:DEVICE", "D"}, {"DEVICE_INITIALIZATION_CLOCK", "x"}};
        fs::path seen;
        const detail::Parser parse = [&](const fs::path& p) {
            seen = p;
            return counting.parser()(p);
        };
        EXPECT_EQ(detail::verify_with_parser(path, {.require_device_init_clock = true}, parse),
                  (Violations{FAMILY, CLOCK}));
        EXPECT_EQ(counting.calls, 1);
        EXPECT_EQ(seen, path);
    }
}

TEST(VerifyQuartusQsf, ParserFailuresReachTheCaller) {
    testing_support::TempDir dir;
    const fs::path qsf = dir.write("top.qsf", "set_global_assignment -name FAMILY {unclosed\n");
    EXPECT_EQ(
        testing_support::what_of<std::invalid_argument>([&] { (void)verify_quartus_qsf(qsf); }),
        qsf.string() + ": line 1: missing close-brace");
    // The kit's bound on a text file: a sparse file past 16 MiB is refused before it is read.
    const fs::path large = dir.write("large.qsf", "");
    // 16 << 20 is 16777216 bytes and | 1 sets the lowest bit, giving 16777217, one byte past the
    // bound.
    fs::resize_file(large, std::uintmax_t{16} << 20 | 1);
    EXPECT_EQ(
        testing_support::what_of<std::invalid_argument>([&] { (void)verify_quartus_qsf(large); }),
        "cannot read QSF " + large.string() +
            " (larger than 16 MiB, the most a QSF file may hold)");
    // The body only throws, so without the written return type the lambda would return void and
    // not convert to Parser.
    const detail::Parser failing = [](const fs::path&) -> kit::qsf::AssignmentLookup {
        throw std::system_error(std::make_error_code(std::errc::io_error), "read");
    };
    EXPECT_THROW((void)detail::verify_with_parser(qsf, {}, failing), std::system_error);
}

TEST(VerifyQuartusQsf, RealFiles) {
    struct Case {
        const char* file;
        bool require_clock;
        Violations expected;
    };
    // The third file is run with the flag and lacks only FAMILY and DEVICE, so its clock
    // assignment is found: a missing family or device does not hide the clock check.
    const Case cases[] = {
        {"ArrowElectronics__ghrd-socfpga__axe5_eagle_top.qsf", true, {}},
        {"CESNET__ndk-fpga__agi-fh400g_device.qsf", true, {CLOCK}},
        {"CESNET__ndk-fpga__agi-fh400g_general.qsf", true, {FAMILY, DEVICE}},
        // FAMILY comes in through a nested source, which a guard of this one file cannot see
        {"AloriumTechnology__evo_bsp__evo_m51_10M50.qsf", false, {FAMILY}},
        {"MiSTer-devel__Template_MiSTer__Template.qsf", false, {FAMILY, DEVICE}},
        {"intel__de10-nano-hardware__de0-nano.qsf", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A fixture that is not found cannot pass unnoticed: the result would be the lone "QSF not
        // found" message, which no case expects.
        EXPECT_EQ(verify_quartus_qsf(fs::path(QSF_FIXTURES) / c.file,
                                     {.require_device_init_clock = c.require_clock}),
                  c.expected);
    }
}

}  // namespace

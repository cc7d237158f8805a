/*
 * Runs the whole step in a temporary project root and checks the script it writes, the messages it
 * prints and the failures it raises. The fixture swaps the console for a recorder, and single
 * tests replace or withdraw further components to force one failure each. What printed_ holds
 * after a failure shows how far run_mmap got: nothing, or the first message alone. The last test
 * calls relative_text directly and needs no fixture.
 */
#include "sdk/cli/commands/linux_steps/mmap.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "kit/console/console.hpp"
#include "kit/memory_map/components.hpp"
#include "kit/memory_map/paths.hpp"
#include "support/failures.hpp"
#include "support/path_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown.hpp"

namespace sdk::cli::commands::linux_steps::mmap {
namespace {

namespace fs = std::filesystem;
namespace mm = kit::memory_map;
using testing_support::TempDir;

// One address space and one peripheral are enough for the real generator to emit an assignment.
constexpr const char* MAP =
    "address_spaces:\n  - {name: apu, master: zynq_ultra_ps_e_0/Data}\n"
    "peripherals:\n  - {cell: axi_gpio_0, interface: S_AXI, base: 0xA0000000, range: 64K}\n";

// Failure tests compare all of printed_ with this one text, which also proves that the closing
// message did not appear.
const std::string FIRST =
    "🗺  [blue]Generating Vivado address-map TCL from YAML...[/]\n"
    "   [dim]YAML:[/]   sw/linux/system_memory_map.yml\n"
    "   [dim]Output:[/] sw/linux/gen/update_address_map.tcl";

std::string second(const std::string& kb) {
    return "✅ [green]Address-map TCL emitted:[/] sw/linux/gen/update_address_map.tcl [dim](" + kb +
           " KB)[/]\n   [dim]Source it inside Vivado (project open) to update BD address "
           "segments.[/]";
}

// Runs each test in a temporary project root with the real memory-map components and a console
// that records what it is given.
class RunMmapTest : public ::testing::Test {
  protected:
    // run_mmap takes its root from the working directory, so the test moves into the temporary one
    // and remembers the old one first. The recorder captures this fixture by pointer, so it must
    // not stay installed after the test.
    void SetUp() override {
        before_ = fs::current_path();
        fs::current_path(root_.path());
        kit::components::provide(
            kit::console::Printer{[this](std::string_view text) { printed_.emplace_back(text); }});
    }
    void TearDown() override {
        // The process leaves the temporary directory while root_ still exists, since root_ is
        // destroyed after TearDown. The components are restored whether or not the test replaced
        // them, so no replacement reaches the next test.
        fs::current_path(before_);
        kit::components::restore<mm::Paths>();
        kit::components::restore<mm::Tcl>();
        kit::components::restore<kit::console::Printer>();
    }

    // Replaces the generator by one that writes `bytes` bytes (or nothing, for none).
    void generator_writing(std::optional<size_t> bytes) {
        // Starting from the builtin component keeps the real parser, so the YAML must still be
        // present and valid when the generator is faked.
        mm::Tcl tcl = mm::Tcl::builtin();
        // The size is captured by value because the stored function runs after this helper has
        // returned.
        tcl.generate_tcl = [bytes](const mm::MemoryMapParser&, const std::string& out) {
            // Zero and none differ here: zero creates an empty file that stat can measure, none
            // leaves no file at all.
            if (bytes) testing_support::write_file(out, std::string(*bytes, 'x'));
            return out;
        };
        kit::components::provide(std::move(tcl));
    }

    // The working directory is reported with symbolic links resolved, so expected paths need the
    // canonical form when the temporary directory is reached through a link.
    fs::path root() const { return fs::canonical(root_.path()); }

    TempDir root_;
    fs::path before_;
    std::vector<std::string> printed_;
};

TEST_F(RunMmapTest, WritesTheScriptAndPrintsTwoMessages) {
    root_.write("sw/linux/system_memory_map.yml", MAP);
    const fs::path out = run_mmap();
    EXPECT_EQ(out, root() / "sw/linux/gen/update_address_map.tcl");
    const std::string script = testing_support::read_file(out);
    // Looks for the Vivado command alone, so changes to the script's layout do not break this
    // test.
    EXPECT_NE(script.find("assign_bd_address"), std::string::npos);
    ASSERT_EQ(printed_.size(), 2u);
    EXPECT_EQ(printed_[0], FIRST);
    EXPECT_EQ(printed_[1], second(detail::size_kb(script.size())));
}

TEST_F(RunMmapTest, SizeHasOneDecimalWithTiesToEven) {
    root_.write("sw/linux/system_memory_map.yml", MAP);
    struct Case {
        size_t bytes;
        const char* kb;
    };
    // The exact ties are 256 (0.25), 768 (0.75), 1280 (1.25) and 2304 (2.25), which go to the even
    // digit. 51 bytes are about 0.0498 and round down to "0.0", while 100 bytes are about 0.098
    // and round up to "0.1".
    const Case cases[] = {{1536, "1.5"}, {1024, "1.0"},        {100, "0.1"}, {51, "0.0"},
                          {0, "0.0"},    {256, "0.2"},         {768, "0.8"}, {1280, "1.2"},
                          {2304, "2.2"}, {10 << 20, "10240.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // All cases share one fixture, so earlier messages must go before the count of two is
        // checked.
        printed_.clear();
        generator_writing(c.bytes);
        (void)run_mmap();
        ASSERT_EQ(printed_.size(), 2u);
        EXPECT_EQ(printed_[1], second(c.kb));
    }
}

TEST_F(RunMmapTest, MissingMemoryMapFailsAfterTheFirstMessage) {
    // No YAML has been written in this test, so the real parser component is what fails.
    EXPECT_EQ(testing_support::what_of<support::FileNotFound>([] { (void)run_mmap(); }),
              "memory map not found: " + (root() / "sw/linux/system_memory_map.yml").string() +
                  ": No such file or directory");
    EXPECT_EQ(printed_, std::vector<std::string>{FIRST});
    EXPECT_FALSE(fs::exists(root_ / "sw/linux/gen/update_address_map.tcl"));
}

TEST_F(RunMmapTest, GeneratorThatWritesNothingFailsTheSizeQuery) {
    root_.write("sw/linux/system_memory_map.yml", MAP);
    generator_writing(std::nullopt);
    // The generator returns normally here, so the failure comes from the stat call in run_mmap.
    EXPECT_EQ(testing_support::what_of<support::FileNotFound>([] { (void)run_mmap(); }),
              "cannot stat " + (root() / "sw/linux/gen/update_address_map.tcl").string() +
                  ": No such file or directory");
    EXPECT_EQ(printed_, std::vector<std::string>{FIRST});
}

TEST_F(RunMmapTest, ComponentsThatCannotBeLoadedFailAfterTheFirstMessage) {
    root_.write("sw/linux/system_memory_map.yml", MAP);
    struct Case {
        const char* name;
        std::function<void()> break_it;
        const char* what;
    };
    const Case cases[] = {
        {"no generator component", [] { kit::components::withdraw<mm::Tcl>(); },
         "no module named 'memory_map.tcl'"},
        {"no generator",
         [] {
             // The parser factory returns null on purpose: had the step got as far as using it,
             // the failure would be the one about a missing parser, not the one about
             // generate_tcl.
             kit::components::provide(
                 mm::Tcl{{}, [](const std::string&) -> std::shared_ptr<const mm::MemoryMapParser> {
                             return nullptr;
                         }});
         },
         "cannot import name 'generate_tcl' from 'memory_map.tcl'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printed_.clear();
        c.break_it();
        try {
            (void)run_mmap();
            // Reached when run_mmap returns normally; it records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "no failure";
        } catch (const support::ComponentUnavailable& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
        EXPECT_EQ(printed_, std::vector<std::string>{FIRST});
    }
}

TEST_F(RunMmapTest, ResolverOutsideTheProjectRootIsAValueFailureBeforeAnyMessage) {
    // Joining the root with an absolute path yields that absolute path, while "../map.yml" starts
    // below the root and leaves it once normalized.
    for (const char* outside : {"/elsewhere/map.yml", "../map.yml"}) {
        SCOPED_TRACE(outside);
        kit::components::provide(mm::Paths{
            [outside](const fs::path& root) { return root / outside; }, &mm::resolve_gen_dir});
        const fs::path here = support::absolute_lexical(fs::current_path());
        EXPECT_EQ(testing_support::what_of<support::ValueError>([] { (void)run_mmap(); }),
                  support::normalize_lexical(here / outside).string() +
                      " does not lie under the project root " + here.string());
        // No clearing is needed between the cases, because neither may print anything.
        EXPECT_TRUE(printed_.empty());
    }
}

TEST(RelativeTextTest, IsTheLexicalRemainderBelowTheRoot) {
    EXPECT_EQ(detail::relative_text("/home/dev/proj/sw/linux/x.yml", "/home/dev/proj"),
              "sw/linux/x.yml");
    // A trailing slash on the root must not count as a further component to match.
    EXPECT_EQ(detail::relative_text("/home/dev/proj", "/home/dev/proj/"), ".");
    using testing_support::what_of;
    // The two paths share the characters "/home/dev/proj", so a plain string prefix test would
    // wrongly accept this one.
    EXPECT_EQ(what_of<support::ValueError>(
                  [] { (void)detail::relative_text("/home/dev/projection/x", "/home/dev/proj"); }),
              "/home/dev/projection/x does not lie under the project root /home/dev/proj");
    EXPECT_EQ(what_of<support::ValueError>(
                  [] { (void)detail::relative_text("/home/dev", "/home/dev/proj"); }),
              "/home/dev does not lie under the project root /home/dev/proj");
    // Paths are shown quoted where they are not plain text.
    EXPECT_EQ(what_of<support::ValueError>(
                  [] { (void)detail::relative_text("/x/a\nb", "/home/dev/proj"); }),
              "\"/x/a\\nb\" does not lie under the project root /home/dev/proj");
}

}  // namespace
}  // namespace sdk::cli::commands::linux_steps::mmap

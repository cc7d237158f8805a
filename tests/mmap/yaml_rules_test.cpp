// What a kit YAML file may hold, as the three programs that read one show it: characters that
// YAML forbids, tags, merge keys and aliases that fan out. A refused file is one diagnostic with
// its place, a non-zero status and nothing on standard output; no hook runs and no script is
// written. Every refusal is written as compilers write it, with the source line and a caret.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/mmap/kit_project.hpp"
#include "tests/support/sanitizers.hpp"

namespace {

using kit_project::CVR_FIRST;
using kit_project::expect_refused;
using kit_project::KitProject;
using kit_project::RECORDING_HOOK;
using testing_support::RunResult;
using testing_support::write_file;
namespace fs = std::filesystem;

using YamlRules = KitProject;

TEST_F(YamlRules, ForbiddenCharactersAreRefusedAtTheirPlace) {
    struct Case {
        std::string text;
        const char* place;
        const char* what;
    };
    const Case cases[] = {
        {std::string("name: x\0\nmemory_map: hw/m.yml\n", 29) + RECORDING_HOOK, "1:8: ", "U+0000"},
        {"memory_map: hw/m\x01.yml\n" + RECORDING_HOOK, "1:17: ", "U+0001"},
        {"memory_map: \x1b[31mred.yml\n" + RECORDING_HOOK, "1:13: ", "U+001B"},
        {"# a note \x7f in a comment\n" + RECORDING_HOOK, "1:10: ", "U+007F"},
        {"name: \xc2\x9b"
         "x\n" +
             RECORDING_HOOK,
         "1:7: ", "U+009B"},
        {"name: \xef\xbf\xbe\n" + RECORDING_HOOK, "1:7: ", "U+FFFE"},
        {"memory_map: a.yml\n\xef\xbb\xbfmemory_map: b.yml\n" + RECORDING_HOOK, "2:1: ", "U+FEFF"},
        {"memory_map: \"hw/a\\0b.yml\"\n" + RECORDING_HOOK, "1:18: ", "U+0000"},
        {"name: \"\\e[2J\"\n" + RECORDING_HOOK, "1:8: ", "U+001B"},
        {"name: \"x\\uFEFF\"\n" + RECORDING_HOOK, "1:9: ", "U+FEFF"},
        {RECORDING_HOOK + "name: \"\\x85\\x9F\"\n", "3:12: ", "U+009F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(project_file(), c.text);
        for (const auto& run : run_all()) {
            expect_refused(run, "parse failure: " + project_file().string() + ":" + c.place);
            EXPECT_NE(run.result.err.find(c.what), std::string::npos) << run.result.err;
        }
        EXPECT_FALSE(fs::exists(hook_ran()));
        EXPECT_FALSE(fs::exists(script()));
    }

    // A NUL in a comment of the memory map: before the fix the map ended there.
    write_file(project_file(), "name: demo\n");
    const std::string map = testing_support::read_file(memory_map());
    write_file(memory_map(), std::string("# note\0", 7) + map);
    expect_refused(run_all()[1], "parse failure: " + memory_map().string() + ":1:7: ", CVR_FIRST);
    EXPECT_FALSE(fs::exists(script()));

    // What YAML allows stays readable: a byte-order mark at the very start, tabs, NEL, and the
    // escapes of allowed characters.
    write_file(memory_map(), map);
    write_file(project_file(),
               "\xef\xbb\xbfname: \"a\\tb\\N\\u00e9\"\t# tab \xc2\x85 nel\n" + RECORDING_HOOK);
    for (const auto& run : run_all()) {
        SCOPED_TRACE(run.program);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(run.result.err, "");
    }
    EXPECT_TRUE(fs::exists(hook_ran()));
}

// The core schema's tags are honoured, every other tag is refused; mmap_locator prints what it
// read under memory_map (the example project has the fallback file).
TEST_F(YamlRules, CoreTagsAreHonouredAndOthersRefused) {
    const std::string p = proj().string();
    const std::string fallback = memory_map().string() + "\n";
    struct Case {
        const char* text;
        std::string out;      // on success
        std::string refusal;  // after "<file>:" on standard error, or empty
    };
    const Case cases[] = {
        {"memory_map: !!str 0x10\n", p + "/0x10\n", ""},
        {"memory_map: !<tag:yaml.org,2002:str> 0x10\n", p + "/0x10\n", ""},
        {"memory_map: !!int \"0\"\n", fallback, ""},
        {"memory_map: !!bool \"false\"\n", fallback, ""},
        {"memory_map: !!null \"\"\n", fallback, ""},
        {"memory_map: !!float '0.0'\n", fallback, ""},
        {"memory_map: !!seq [a.yml]\n", "", ""},  // a list: no path, silent by the locator's rule
        {"memory_map: ! a.yml\n", p + "/a.yml\n", ""},
        {"memory_map: !!int \"12abc\"\n", "",
         "1:13: '12abc' is tagged !!int but is not an integer"},
        {"memory_map: !!bool yes\n", "", "1:13: 'yes' is tagged !!bool but is not a boolean"},
        {"memory_map: !!null x\n", "", "1:13: 'x' is tagged !!null but is not null"},
        {"memory_map: !!map [a.yml]\n", "", "1:13: a list is tagged !!map but is not a mapping"},
        {"memory_map: !!str {a: b}\n", "", "1:13: a mapping is tagged !!str but is not a text"},
        {"memory_map: !include hw/m.yml\n", "",
         "1:13: tag '!include' is not supported (only the core schema's !!str, !!int, !!float, "
         "!!bool, !!null, !!map and !!seq)"},
        {"memory_map: !custom x\n", "", "1:13: tag '!custom' is not supported"},
        {"memory_map: !!binary aGk=\n", "", "1:13: tag '!!binary' is not supported"},
        {"memory_map: !<tag:example.com,2024:path> a.yml\n", "",
         "1:13: tag '!<tag:example.com,2024:path>' is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(project_file(), c.text);
        const RunResult r = run_all()[0].result;
        if (c.refusal.empty()) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(r.out, "");
            const std::string refusal = c.refusal;
            const size_t problem = refusal.find(": ") + 2;
            EXPECT_EQ(r.err.rfind(project_file().string() + ":" + refusal.substr(0, problem) +
                                      "error: " + refusal.substr(problem),
                                  0),
                      0U)
                << r.err;
        }
    }

    // The memory map is read by the same rules.
    write_file(project_file(), "name: demo\n");
    fs::remove(script());
    const std::string map = testing_support::read_file(memory_map());
    write_file(memory_map(), map + "  - {cell: extra, interface: S, base: !custom 0, range: 4K}\n");
    const int line = static_cast<int>(std::count(map.begin(), map.end(), '\n')) + 1;
    expect_refused(run_all()[1],
                   "parse failure: " + memory_map().string() + ":" + std::to_string(line) +
                       ":39: tag '!custom' is not supported",
                   CVR_FIRST);
    EXPECT_FALSE(fs::exists(script()));
}

TEST_F(YamlRules, MergeKeysAreRefused) {
    write_file(project_file(), "base: &base {memory_map: hw/m.yml}\n<<: *base\n" + RECORDING_HOOK);
    for (const auto& run : run_all()) {
        expect_refused(run, "parse failure: " + project_file().string() +
                                ":2:1: merge keys ('<<') are not supported; write the keys out");
    }
    EXPECT_FALSE(fs::exists(hook_ran()));

    // A quoted "<<" is an ordinary key.
    write_file(project_file(), "\"<<\": text\n" + RECORDING_HOOK);
    for (const auto& run : run_all()) {
        SCOPED_TRACE(run.program);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
    }
    EXPECT_TRUE(fs::exists(hook_ran()));

    const std::string map =
        "address_spaces:\n  - &apu {name: apu, master: ps/Data}\n"
        "peripherals:\n  - <<: *apu\n    cell: g\n";
    write_file(memory_map(), map);
    expect_refused(run_all()[1],
                   "parse failure: " + memory_map().string() +
                       ":4:5: merge keys ('<<') are not supported; write the keys out",
                   CVR_FIRST);
}

// A long text aliased many times: shared, never copied. The fan-out of 1,111 values that once
// took 2.3 GB is refused by the size of its expansion; one under the limits is read in an
// address space smaller than its expansion.
TEST_F(YamlRules, AliasesOfALongTextAreSharedAndTheirExpansionIsBounded) {
#ifdef TESTS_UNDER_SANITIZERS
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#else
    const std::string text = "\"" + std::string(1 << 20, 'x') + "\"";
    const auto list = [](const std::string& alias, int n) {
        std::string out = "[";
        for (int i = 0; i < n; ++i) out += (i ? ", *" : "*") + alias;
        return out + "]";
    };
    write_file(project_file(), "a: &a " + text + "\nb: &b " + list("a", 10) + "\nc: &c " +
                                   list("b", 10) + "\nd: " + list("c", 10) + "\n" + RECORDING_HOOK);
    for (const auto& run : run_all({}, "ulimit -v 262144;")) {
        expect_refused(run, "parse failure: " + project_file().string() + ":3:29: more than " +
                                "1000000 values or 64 MiB of text (aliases expanded)");
    }
    EXPECT_FALSE(fs::exists(hook_ran()));

    // 60 MiB once expanded, read in 48 MiB of address space.
    write_file(project_file(), "a: &a " + text + "\nd: " + list("a", 60) + "\n" + RECORDING_HOOK);
    for (const auto& run : run_all({}, "ulimit -v 49152;")) {
        SCOPED_TRACE(run.program);
        EXPECT_EQ(run.result.status, 0) << run.result.err;
        EXPECT_EQ(run.result.err, "");
    }
    EXPECT_TRUE(fs::exists(hook_ran()));
    EXPECT_TRUE(fs::exists(script()));
#endif
}

}  // namespace

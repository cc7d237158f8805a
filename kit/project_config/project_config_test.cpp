#include "kit/project_config/project_config.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "kit/components.hpp"
#include "support/failures.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/thrown.hpp"

namespace kit::project_config {
namespace {

using testing_support::TempDir;
using testing_support::what_of;
namespace fs = std::filesystem;

// Each call writes the same c.yml in `dir`. MergeTest calls it twice and still uses what came from
// the first call, so a mapping must not depend on its file once it has been read.
Mapping read_text(const TempDir& dir, std::string_view yaml) {
    return read_config_file(dir.write("c.yml", yaml));
}

TEST(ReadConfigFileTest, TypesPlainScalarsByTheCoreSchema) {
    TempDir dir;
    const Mapping m =
        read_text(dir,
                  "n1: ~\nn2: null\nn3:\n"
                  "b1: true\nb2: FALSE\n"
                  "i1: 42\ni2: -0x10\ni3: 0x1F\ni4: 0o17\ni5: -9223372036854775808\n"
                  "f1: 1.5\nf2: 1e3\nf3: -.inf\nf4: .5\n"
                  "t1: hello\nt2: \"42\"\nt3: 'true'\nt4: !!str 7\nt5: yes\nt6: 1.2.3\n"
                  "l: [1, a, ~]\nm: {k: v}\n");
    struct Case {
        const char* key;
        Value expected;
    };
    // The core schema gives hexadecimal no sign, so -0x10 stays text while 0x1F is 16 + 15 = 31
    // and 0o17 is 8 + 7 = 15. The word yes is text too; only the spellings of true and false are
    // booleans. Quotes or !!str keep 42, true and 7 from being typed.
    const Case cases[] = {
        {"n1", Value()},
        {"n2", Value()},
        {"n3", Value()},
        {"b1", true},
        {"b2", false},
        {"i1", 42},
        {"i2", "-0x10"},
        {"i3", 31},
        {"i4", 15},
        {"i5", std::numeric_limits<std::int64_t>::min()},
        {"f1", 1.5},
        {"f2", 1000.0},
        {"f3", -HUGE_VAL},
        {"f4", 0.5},
        {"t1", "hello"},
        {"t2", "42"},
        {"t3", "true"},
        {"t4", "7"},
        {"t5", "yes"},
        {"t6", "1.2.3"},
        {"l", List{1, "a", Value()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Value* v = m.find(c.key);
        // ASSERT_NE leaves the test on a missing key, so the dereference below never sees a null
        // pointer.
        ASSERT_NE(v, nullptr);
        // Values of different kinds are unequal, so this checks the type as well: 1e3 read as the
        // integer 1000 would not match 1000.0.
        EXPECT_EQ(*v, c.expected);
    }
    EXPECT_EQ(m.find("m")->as_mapping().get("k"), Value("v"));
}

// An explicit tag of the core schema decides the type, whatever the style.
TEST(ReadConfigFileTest, CoreTagsDecideTheType) {
    TempDir dir;
    // A lone "!" makes 42 a text, and !!float turns the plain 1 into 1.0 instead of an integer.
    // The key v spells the integer tag in full, which must count the same as !!int.
    const Mapping m = read_text(dir,
                                "s1: !!str 0x10\ns2: !!str ~\ns3: ! 42\n"
                                "i1: !!int \"0\"\ni2: !!int '0x1F'\n"
                                "f1: !!float 1\nf2: !!float \"-.inf\"\n"
                                "b1: !!bool \"TRUE\"\nn1: !!null ''\n"
                                "l: !!seq [1]\nm: !!map {k: v}\nv: !<tag:yaml.org,2002:int> 7\n");
    struct Case {
        const char* key;
        Value expected;
    };
    const Case cases[] = {
        {"s1", "0x10"},    {"s2", "~"},  {"s3", "42"},    {"i1", 0},      {"i2", 31}, {"f1", 1.0},
        {"f2", -HUGE_VAL}, {"b1", true}, {"n1", Value()}, {"l", List{1}}, {"v", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const Value* v = m.find(c.key);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, c.expected);
        // Equality already needs equal kinds; comparing them again shows a wrong type on its own,
        // such as an integer 1 where f1 should hold 1.0.
        EXPECT_EQ(v->kind(), c.expected.kind());
    }
    EXPECT_EQ(m.find("m")->as_mapping().get("k"), Value("v"));
}

// Aliases share their anchor's value instead of copying it, and every value and key keeps
// its place.
TEST(ReadConfigFileTest, AliasesShareTheirAnchorsValueAndValuesKeepTheirPlace) {
    TempDir dir;
    const Mapping m = read_text(dir, "a: &t some text\nb: [*t, *t]\nc:\n  d: 5\n");
    const List& b = m.find("b")->as_list();
    EXPECT_EQ(&b[0].as_text(), &m.find("a")->as_text());
    EXPECT_EQ(&b[1].as_text(), &m.find("a")->as_text());
    const Value& d = *m.find("c")->as_mapping().find("d");
    EXPECT_EQ(d.place().text(), (dir / "c.yml").string() + ":4:6");
    EXPECT_EQ(m.find("c")->as_mapping().key_place("d").text(), (dir / "c.yml").string() + ":4:3");
    try {
        (void)d.as_text();
        ADD_FAILURE() << "no failure";
    } catch (const support::WrongType& e) {
        EXPECT_EQ(std::string(e.what()),
                  (dir / "c.yml").string() + ":4:6: error: expected a text value, got an integer");
    }
}

TEST(ReadConfigFileTest, MalformedTextIsAParseFailureWithItsPosition) {
    struct Case {
        const char* name;
        const char* yaml;
        const char* what_suffix;  // after "<file>:"
    };
    const Case cases[] = {
        {"unclosed flow", "a: [1, 2\n", ""},
        {"duplicate key", "a: 1\nb: 2\na: 3\n", "3:1: error: duplicate key 'a'"},
        {"top-level list", "- a\n- b\n", "1:1: error: the top level must be a mapping of settings"},
        {"integer overflow", "big: 9223372036854775808\n",
         "1:6: error: integer out of range: 9223372036854775808"},
        {"non-scalar key", "? [a]\n: 1\n", "1:3: error: a key must be a scalar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        try {
            (void)read_text(dir, c.yaml);
            ADD_FAILURE() << "no failure";
        } catch (const ParseError& e) {
            const std::string what = e.what();
            const std::string prefix = (dir / "c.yml").string() + ":";
            EXPECT_EQ(what.rfind(prefix, 0), 0u) << what;
            if (*c.what_suffix) {
                EXPECT_EQ(what.substr(prefix.size()), c.what_suffix);
            }
            EXPECT_GT(e.line(), 0);
        }
    }
}

TEST(ReadConfigFileTest, EmptyFileIsAnEmptyMapping) {
    TempDir dir;
    // A text with nothing but a comment has no top-level value at all; that counts as no settings,
    // not as a top level of the wrong type.
    EXPECT_TRUE(read_text(dir, "# nothing yet\n").empty());
}

TEST(MergeTest, ProjectKeysOverlayTheTargetDeeply) {
    TempDir dir;
    const Mapping base =
        read_text(dir, "a: 1\nhw: {part: xc7z020, clocks: [100]}\nlist: [1, 2]\nonly_base: x\n");
    const Mapping over =
        read_config_file(dir.write("o.yml", "hw: {clocks: [50]}\nlist: [3]\na: ~\nnew: y\n"));
    const Mapping m = merge(base, over);
    // Mapping equality also compares the order of entries, so this pins more than the contents:
    // keys of the base keep their position, even `a`, which comes third in the overlay, and `new`
    // goes to the end. Lists are replaced whole, and a null in the overlay replaces the value
    // instead of being ignored.
    const Mapping expected = read_text(
        dir, "a: ~\nhw: {part: xc7z020, clocks: [50]}\nlist: [3]\nonly_base: x\nnew: y\n");
    EXPECT_EQ(m, expected);
}

TEST(LoadProjectConfigTest, FindsTheNearestProjectFileAboveTheStart) {
    TempDir dir;
    dir.write("project.yml", "name: outer\n");
    dir.write("proj/project.yml", "name: inner\nmemory_map: hw/map.yml\n");
    fs::create_directories(dir / "proj/sw/linux");
    // Neither sw/linux nor sw holds a project.yml, so the search climbs to proj and must stop
    // there, although the directory above has one too.
    const ProjectConfig cfg = load_project_config(dir / "proj/sw/linux");
    EXPECT_EQ(cfg.project_root(), dir / "proj");
    EXPECT_EQ(cfg.get("name"), Value("inner"));
    // The path comes back as written, not joined to the project root.
    EXPECT_EQ(cfg.get("memory_map"), Value("hw/map.yml"));
    EXPECT_EQ(cfg.get("absent_key"), std::nullopt);
    EXPECT_EQ(cfg.target_file(), std::nullopt);
}

TEST(LoadProjectConfigTest, FollowsTheTargetPointerRelativeToTheRoot) {
    TempDir dir;
    dir.write("project.yml",
              "target_config: targets/kr260.yml\nname: demo\nlinux: {gen_dir: out}\n");
    dir.write("targets/kr260.yml",
              "name: board\npart: xck26\nlinux: {gen_dir: gen, arch: arm64}\n");
    const ProjectConfig cfg = load_project_config(dir.path());
    // The pointer is resolved against the root, while the setting target_config itself stays in
    // the merged result as plain text, as checked below.
    EXPECT_EQ(cfg.target_file(), dir / "targets/kr260.yml");
    EXPECT_EQ(cfg.get("name"), Value("demo"));
    EXPECT_EQ(cfg.get("part"), Value("xck26"));
    EXPECT_EQ(cfg.get("target_config"), Value("targets/kr260.yml"));
    // This has to be a copy: get returns a temporary Value, and as_mapping only a reference into
    // what that value holds. The section mixes both files, gen_dir from the project and arch from
    // the target.
    const Mapping linux_section = cfg.get("linux")->as_mapping();
    EXPECT_EQ(linux_section.get("gen_dir"), Value("out"));
    EXPECT_EQ(linux_section.get("arch"), Value("arm64"));
}

TEST(LoadProjectConfigTest, FailureKinds) {
    {
        TempDir dir;  // no project.yml anywhere up to / (a TempDir lies below /tmp)
        if (find_project_file(dir.path()))
            GTEST_SKIP() << "a project.yml above the temporary directory";
        EXPECT_EQ(what_of<support::FileNotFound>([&] { (void)load_project_config(dir.path()); }),
                  "no project.yml in " + dir.path().string() +
                      " or any directory above it: No such file or directory");
    }
    {
        TempDir dir;
        dir.write("project.yml", "target_config: missing.yml\n");
        EXPECT_EQ(what_of<support::FileNotFound>([&] { (void)load_project_config(dir.path()); }),
                  "target configuration " + (dir / "missing.yml").string() + " (target_config in " +
                      (dir / "project.yml").string() +
                      ") does not exist: No such file or directory");
    }
    {
        TempDir dir;
        dir.write("project.yml", "target_config: [a]\n");
        EXPECT_EQ(what_of<support::WrongType>([&] { (void)load_project_config(dir.path()); }),
                  (dir / "project.yml").string() +
                      ":1:16: error: 'target_config' must be a text (a path), not a list");
    }
    {
        TempDir dir;
        dir.write("project.yml", "target_config: t.yml\n");
        dir.write("t.yml", "a: {\n");
        EXPECT_EQ(what_of<ParseError>([&] { (void)load_project_config(dir.path()); }),
                  (dir / "t.yml").string() +
                      ":2:1: error: the file ends inside the '{' at 1:4 (its '}' is missing)");
    }
}

TEST(LoadProjectConfigTest, UnreadableFileIsAnOperatingSystemFailure) {
    if (::geteuid() == 0) {
        // Root reads any file; a directory in place of the target gives the same failure family.
        TempDir dir;
        dir.write("project.yml", "target_config: t.yml\n");
        fs::create_directories(dir / "t.yml");
        try {
            (void)load_project_config(dir.path());
            FAIL() << "no failure";
        } catch (const std::system_error& e) {
            // The target exists but cannot be read as a file, so the error must not pass for a
            // missing one.
            EXPECT_FALSE(support::is_file_not_found(e)) << e.what();
        }
        return;
    }
    TempDir dir;
    dir.write("project.yml", "a: 1\n");
    fs::permissions(dir / "project.yml", fs::perms::none);
    EXPECT_EQ(what_of<std::system_error>([&] { (void)load_project_config(dir.path()); }),
              "cannot open " + (dir / "project.yml").string() + ": Permission denied");
}

TEST(LoadProjectConfigTest, RegisteredComponentLoadsFromTheWorkingDirectory) {
    TempDir dir;
    dir.write("project.yml", "memory_map: m.yml\n");
    // The component takes no start directory and searches from the working directory, so that is
    // switched for the call and put back afterwards.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    register_component();
    const std::shared_ptr<const ProjectConfig> cfg =
        components::load<Loader>().load_project_config();
    // Both are undone before the assertion, because ASSERT_NE would leave the test at once. The
    // shared pointer keeps the configuration alive after its loader is withdrawn.
    fs::current_path(before);
    components::withdraw<Loader>();
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->get("memory_map"), Value("m.yml"));
}

}  // namespace
}  // namespace kit::project_config

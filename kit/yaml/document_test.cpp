#include "kit/yaml/document.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace kit::yaml {
namespace {

std::string failure(std::string_view text) {
    try {
        (void)parse(text, "f.yml");
    } catch (const ParseError& e) {
        return e.what();
    }
    return "(read)";
}

// Typos that a lax reader reads as other values, and what YAML 1.2 forbids besides.
TEST(Parse, RefusesMalformedDocumentsWithTheirPlace) {
    struct Case {
        std::string_view text;
        std::string_view want;  // the start of the message
    };
    const Case cases[] = {
        {"memory_map: \"hw/map.yml\nhooks:\n  pre_build: [a]\n", "f.yml:1:13: error: "},
        {"a: 1\ntop2\n", "f.yml:2:1: error: "},
        {"k: [a,\nb,\nc]\n", "f.yml:2:1: error: "},
        {"a: 1\n...\ntext\n", "f.yml:3:1: error: a second document"},
        {"a: 1\n---\nb: 2\n", "f.yml:2:1: error: a second document"},
        {"a: \"x\n\ty\"\n", "f.yml:2:1: error: "},
        {"a: 1\na: 2\n", "f.yml:2:1: error: duplicate key 'a'"},
        // Keys equal under the core schema are one key.
        {"16: a\n0x10: b\n",
         "f.yml:2:1: error: duplicate key '0x10' (the same key as '16' on line 1)"},
        {"~: a\nnull: b\n",
         "f.yml:2:1: error: duplicate key 'null' (the same key as '~' on line 1)"},
        {"true: a\nTrue: b\n", "f.yml:2:1: error: duplicate key 'True'"},
        {"1.0: a\n1.00: b\n", "f.yml:2:1: error: duplicate key '1.00'"},
        {"!!str 5: a\n\"5\": b\n", "f.yml:2:2: error: duplicate key '5'"},
        // Columns count characters, not bytes or the byte-order mark; a lone CR ends a line.
        {"\xEF\xBB\xBF"
         "a: \"\x01\"\n",
         "f.yml:1:5: error: control character U+0001"},
        {"\xC3\xA9t\xC3\xA9: \"\x01\"\n", "f.yml:1:7: error: control character U+0001"},
        {"a: 1\rb: 2\rc: \"\\0\"\r", "f.yml:3:5: error: the escape"},
        // The parser's own texts never reach the user.
        {"a: !<%zz> x\n",
         "f.yml:1:7: error: a tag with a broken % escape (each % takes two hex digits)"},
        {"a: !<%1> x\n", "f.yml:1:6: error: a tag with a broken % escape"},
        {"key: \"value\"# note\n",
         "f.yml:1:13: error: a comment right after a value ('#' starts a comment only after a "
         "space)"},
        {"a: \"x\\q\"\n", "f.yml:1:6: error: an escape that YAML does not know"},
        {"x:\n  - p: {base: 1, base: 2}\n", "f.yml:2:18: error: duplicate key 'base'"},
        {"a: \"\xff\"\n", "f.yml:1:5: error: invalid UTF-8"},
        {"# caf\xc3\n", "f.yml:1:6: error: invalid UTF-8"},
        {"a: *nope\n", "f.yml:1:5: error: alias *nope names no anchor before it"},
        {"? [a]\n: 1\n", "f.yml:1:3: error: a key must be a scalar"},
        {"a: [1\n", "f.yml:"},
        // A %TAG directive that gives "!!" another meaning takes its tags out of the core schema.
        {"%TAG !! tag:example.com,2000:\n---\na: !!str x\n",
         "f.yml:3:4: error: tag '!!str (tag:example.com,2000:str)' is not supported"},
        {"a: !e!int 1\n", "f.yml:1:4: error: a tag whose handle no %TAG directive declares"},
        // The parser cannot give the text of a block scalar of blank lines only: refused, never
        // read as a guess (it used to end the program with an allocation failure).
        {"notes: |\n  ",
         "f.yml:2:1: error: a block scalar whose lines are all blank cannot be read"},
        {">\n ", "f.yml:2:1: error: a block scalar whose lines are all blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string got = failure(c.text);
        EXPECT_EQ(got.rfind(c.want, 0), 0U) << got;
        EXPECT_EQ(got.find("libfyaml"), std::string::npos);
    }
}

// The message is the place, the problem, the source line (quoted where it holds a control
// character) and a caret under the column.
TEST(Parse, ShowsTheSourceLineWithACaret) {
    const auto failure = [](std::string_view text) -> std::string {
        try {
            (void)parse(text, "f.yml");
        } catch (const ParseError& e) {
            EXPECT_EQ(std::string(e.what()), support::render(e.diagnostics().at(0), false));
            return support::render_all(e.diagnostics());
        }
        return "(read)";
    };
    EXPECT_EQ(failure("a: 1\nname: a: b\n"),
              "f.yml:2:8: error: a second ': ' on one line (a value that holds ': ' must be "
              "quoted)\nname: a: b\n       ^");
    EXPECT_EQ(failure("k: \"\x1b[2J\\e\"\n"),
              "f.yml:1:5: error: control character U+001B is not allowed in a YAML file\n"
              "\"k: \\\"\\033[2J\\\\e\\\"\"\n      ^");
}

TEST(Parse, ReadsOneDocumentWithItsTypesAndPlaces) {
    const NodePtr root =
        parse("\xEF\xBB\xBF---\nname: 'x'\nn: 0x10\nlist:\n  - ~\n  - !!str 5\n...\n", "f.yml");
    ASSERT_TRUE(root && root->is_mapping());
    ASSERT_EQ(root->entries.size(), 3U);
    EXPECT_EQ(root->entries[0].key, "name");
    EXPECT_FALSE(root->entries[0].value->plain);
    EXPECT_TRUE(root->entries[1].value->plain);
    EXPECT_EQ(root->entries[1].key_mark.line, 3);
    const Node& list = *root->find("list")->value;
    ASSERT_EQ(list.items.size(), 2U);
    EXPECT_TRUE(list.items[0]->is_null());
    EXPECT_EQ(list.items[1]->tag, Node::Tag::text);
    EXPECT_EQ(list.items[1]->mark.line, 6);
    EXPECT_EQ(parse("", "f.yml"), nullptr);
    EXPECT_EQ(parse("# only a comment\n", "f.yml"), nullptr);
}

// Many keys: every one is found again however large the mapping grew, texts and numbers apart.
TEST(Parse, FindsADuplicateAmongManyKeys) {
    std::string text = "16: a\n\"17\": b\n";
    for (int i = 0; i < 5000; ++i)
        text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    EXPECT_NO_THROW((void)parse(text + "17: c\n", "f.yml"));  // the integer, not the text "17"
    EXPECT_EQ(failure(text + "0x10: c\n"),
              "f.yml:5003:1: error: duplicate key '0x10' (the same key as '16' on line 1)");
    EXPECT_EQ(failure(text + "k4999: c\n"), "f.yml:5003:1: error: duplicate key 'k4999'");
    EXPECT_EQ(failure(text + "\"17\": c\n"), "f.yml:5003:2: error: duplicate key '17'");
}

TEST(Parse, SharesAliasedNodesAndCountsTheirExpansion) {
    const NodePtr root = parse("a: &x {k: [1, 22]}\nb: *x\n", "f.yml");
    EXPECT_EQ(root->entries[0].value, root->entries[1].value);
    EXPECT_TRUE(root->entries[0].value->anchored);
    EXPECT_EQ(root->weight, 1 + 2 * 4U);
    EXPECT_EQ(root->bytes, 2 + 2 * 4U);  // keys a and b, and twice k, 1 and 22
}

// Nine values to the power twelve once expanded: refused at the alias that crosses the limit,
// before anything is copied.
TEST(Parse, RefusesAnAliasBomb) {
    std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 12; ++i) {
        const std::string prev = "*a" + std::to_string(i - 1);
        text += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 9; ++j) text += (j ? ", " : "") + prev;
        text += "]\n";
    }
    EXPECT_NE(failure(text).find("more than 1000000 values or 64 MiB of text (aliases expanded)"),
              std::string::npos);
    // Aliases of a text of 1 MiB: few values, but the 63rd makes 64 MiB and two keys of text.
    std::string wide = "a: &a " + std::string(1 << 20, 'x') + "\nb: [";
    for (int i = 0; i < 65; ++i) wide += i ? ", *a" : "*a";
    const std::string got = failure(wide + "]\n");
    EXPECT_EQ(got.substr(0, got.find('\n')),
              "f.yml:2:" + std::to_string(6 + 4 * 62) +
                  ": error: more than 1000000 values or 64 MiB of text (aliases expanded)");
}

TEST(Parse, RefusesDeepNesting) {
    const std::string flow = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_EQ(failure(flow), "f.yml:1:129: error: nesting deeper than 128 levels");
    std::string block;
    for (int i = 0; i < 200; ++i) block += std::string(static_cast<size_t>(i), ' ') + "k:\n";
    EXPECT_EQ(failure(block).rfind("f.yml:129:", 0), 0U) << failure(block);
    EXPECT_NO_THROW((void)parse(std::string(128, '[') + std::string(128, ']'), "f.yml"));
}

TEST(ReadFile, AFileOverTheLimitIsRefusedNamingIt) {
    const testing_support::TempDir dir;
    const auto file = dir.write("big.yml", std::string(support::MAX_TEXT_FILE_BYTES + 1, '#'));
    try {
        (void)read_file(file, "project file ");
        ADD_FAILURE() << "read";
    } catch (const support::FileTooLarge& e) {
        EXPECT_EQ(std::string(e.what()), "cannot read project file " + file.string() +
                                             " (larger than 16 MiB, the most a YAML file of "
                                             "the kit may hold)");
    }
    EXPECT_EQ(read_file(dir.write("ok.yml", "a: 1\n")), "a: 1\n");
}

}  // namespace
}  // namespace kit::yaml

/*
 * Tests the prefix lookup twice: with hand-picked part numbers around its edges, and with a
 * tab-separated table of real ones. Both compare optionals, so a missing family is distinct from
 * an empty name.
 */
#include "sdk/engine/soc_probe.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.hpp"

namespace {

using sdk::engine::soc_probe::infer_soc_family;

TEST(InferSocFamily, Cases) {
    struct Case {
        std::string_view part;
        std::optional<std::string_view> family;
    };
    // Near misses matter most: "xcvc1902" shares three characters with the versal prefixes, and
    // "xcz" is one character too short. The row with an embedded NUL gives its length explicitly,
    // since a plain literal would end before it.
    const Case cases[] = {
        {"xczu7ev-ffvc1156-2-i", "zynqmp"},
        {"XCZU7EV-FFVC1156-2-I", "zynqmp"},
        {"xc7z020clg400-1", "zynq-7000"},
        {"xc7a35tcpg236-1", std::nullopt},
        {"xcvm1802", "versal"},
        {"xcve2302", "versal"},
        {"XcVp1202", "versal"},
        {"xcvc1902", std::nullopt},
        {"mpfs", "polarfire-soc"},
        {"a5ed065", "agilex5-hps"},
        {"A5ES013", "agilex5-hps"},
        {"a5ee013", std::nullopt},
        {"", std::nullopt},
        {"xcz", std::nullopt},
        {" xczu7ev", std::nullopt},
        {"part-xczu7ev", std::nullopt},
        {"xc-zu7ev", std::nullopt},
        // Non-ASCII characters never lower-case into a prefix (see the comment in soc_probe.cpp):
        // U+0130 and the Kelvin sign lower-case to "i" and "k", fullwidth letters stay non-ASCII.
        {"\u0130xczu", std::nullopt},
        {"\u212Aczu", std::nullopt},
        {"\uFF38\uFF43\uFF5A\uFF55", std::nullopt},
        {"xczu\u0130", "zynqmp"},
        {std::string_view("xczu\0", 5), "zynqmp"},
        {"\xff\xfe", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part));
        const auto family = infer_soc_family(c.part);
        EXPECT_EQ(family, c.family ? std::optional<std::string>(*c.family) : std::nullopt);
    }
}

// Real part numbers from public projects, with the family that the prefix table gives them.
TEST(InferSocFamily, RealPartNumbers) {
    std::istringstream table(testing_support::read_file(SOC_PARTS_TSV));
    std::string line;
    // Dropped so that the column titles are not tested as a part number.
    std::getline(table, line);  // header
    int rows = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string part, repository, family;
        std::getline(fields, part, '\t');
        std::getline(fields, repository, '\t');
        std::getline(fields, family, '\t');
        SCOPED_TRACE(part + " (" + repository + ")");
        // Only the word "none" stands for no family. A blank line would fail, because it expects
        // an empty name and gets nothing.
        const auto expected = family == "none" ? std::nullopt : std::optional<std::string>(family);
        EXPECT_EQ(infer_soc_family(part), expected);
        ++rows;
    }
    // Without this a table holding just its header would pass.
    EXPECT_GT(rows, 0) << "the parts table is empty";
}

}  // namespace

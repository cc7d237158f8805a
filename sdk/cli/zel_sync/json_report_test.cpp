/*
 * Checks the report's two functions from their results alone. The encoder is compared with known
 * texts first; the report test then uses it to work out the "_base64" values it expects. That test
 * builds an outcome by hand, looks at the raw text and its schema, and parses it back to compare
 * single keys.
 */
#include "sdk/cli/zel_sync/json_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/report_schema.hpp"

namespace zs = sdk::cli::zel_sync;

namespace {

TEST(JsonReport, Base64OfTheStandardVectors) {
    // Lengths 0 to 6 cover a full last group and both paddings. The last case has bytes from 0x80
    // up and a NUL, hence its explicit length: ff fe 00 gives "//4A" and 80 gives "gA==".
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zs::detail::base64(c.bytes), c.text);
    }
}

// Names that are not UTF-8 keep their bytes beside their reading; control characters and
// everything beyond ASCII are escaped, so the document itself is printable ASCII.
TEST(JsonReport, IsPrintableAsciiAndKeepsEveryName) {
    zs::detail::Outcome outcome;
    outcome.command = "check";
    outcome.status = 1;
    outcome.result = "drift";
    // The first path is not UTF-8 and holds an escape character; the second is valid UTF-8 with a
    // direction override and a DEL, so it needs escapes but no base64.
    outcome.findings = {{zs::DriftKind::content, "hdl/\xff\x1b[31m.sv", "byte content differs"},
                        {zs::DriftKind::missing_in_public, "doc/\xe2\x80\xae\x7f.md", ""}};
    outcome.sdk_root = "/w/sdk-\xff";
    const std::string text = zs::detail::json_report(outcome);
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
        return c == '\n' || (c >= 0x20 && c < 0x7f);
    })) << text;
    EXPECT_EQ(testing_support::report_schema_faults(text), "") << text;
    const auto doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc["sdk_root"], "/w/sdk-\xef\xbf\xbd");
    EXPECT_EQ(doc["sdk_root_base64"], zs::detail::base64("/w/sdk-\xff"));
    EXPECT_EQ(doc["builtin_root"], nullptr);
    const auto& first = doc["findings"][0];
    EXPECT_EQ(first["path"], "hdl/\xef\xbf\xbd\x1b[31m.sv");
    EXPECT_EQ(first["path_base64"], zs::detail::base64("hdl/\xff\x1b[31m.sv"));
    const auto& second = doc["findings"][1];
    EXPECT_EQ(second["path"], "doc/\xe2\x80\xae\x7f.md");
    EXPECT_FALSE(second.contains("path_base64"));
    EXPECT_EQ(doc["counts"]["findings"], 2);
    EXPECT_EQ(doc["counts"]["content"], 1);
    EXPECT_EQ(doc["counts"]["missing-in-public"], 1);
    EXPECT_EQ(doc["counts"]["copy"], 0);
}

}  // namespace

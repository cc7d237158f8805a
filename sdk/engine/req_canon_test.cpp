/*
 * Checks the URI rules from the outside in: whole contract URIs first, then the two path helpers
 * they rest on, then the full identifier and the evidence record that builds it. URIs and failures
 * go through one helper that returns either as text, so a single table can hold both kinds of
 * outcome.
 */
#include "sdk/engine/req_canon.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "kit/evidence/canonical_requirement_id.hpp"
#include "support/failures.hpp"
#include "tests/support/thrown.hpp"

namespace {

using namespace sdk::engine::req_canon;

// The outcome of contract_uri: a URI, or the message of the value failure it raised.
std::string outcome(std::string_view path, std::optional<std::string_view> source) {
    // Only value failures become text; another kind of exception leaves the helper and fails the
    // test. The "fails: " prefix keeps a message from being mistaken for a URI.
    try {
        return contract_uri(path, source);
    } catch (const support::ValueError& e) {
        return std::string("fails: ") + e.what();
    }
}

const std::string ABSOLUTE = "fails: " + std::string(ABSOLUTE_SOURCE_MESSAGE);
const std::string ESCAPES = "fails: " + std::string(ESCAPING_SOURCE_MESSAGE);

struct Case {
    std::string_view path;
    // Optional, because an absent source and an empty one are separate inputs that must give the
    // same URI.
    std::optional<std::string_view> source;
    std::string expected;
};

TEST(ContractUri, WorkedExamples) {
    // For "./a/../../b.yml" beside docs/reqs.yml the joined text is "docs/./a/../../b.yml": the
    // first ".." removes "a", the second removes "docs", and "b.yml" remains. One more ".." would
    // escape. A bare "./" beside a top-level file resolves to the project root itself, written
    // ".".
    const Case cases[] = {
        {"docs/reqs.yml", std::nullopt, "project://docs/reqs.yml"},
        {"docs\\reqs.yml", std::nullopt, "project://docs/reqs.yml"},
        {"./docs/reqs.yml", std::nullopt, "project://./docs/reqs.yml"},
        {"docs/reqs.yml", "", "project://docs/reqs.yml"},
        {"docs/reqs.yml", "./contract.yml", "project://docs/contract.yml"},
        {"docs/sub/reqs.yml", "../contract.yml", "project://docs/contract.yml"},
        {"docs/sub/reqs.yml", "..\\contract.yml", "project://docs/contract.yml"},
        {"docs/reqs.yml", "./a/../../b.yml", "project://b.yml"},
        {"reqs.yml", "./", "project://."},
        {"reqs.yml", "../contract.yml", ESCAPES},
        {"reqs.yml", "../", ESCAPES},
        {"docs/reqs.yml", "../../x.yml", ESCAPES},
        {"docs/reqs.yml", "/abs/c.yml", ABSOLUTE},
        {"docs/reqs.yml", "\\abs\\c.yml", ABSOLUTE},
        {"docs/reqs.yml", "uart", "corvane:protocol_contracts/uart"},
        {"docs/reqs.yml", "vendor/uart", "contract://vendor/uart"},
        {"docs/reqs.yml", "contract://vendor/uart", "contract://vendor/uart"},
        {"/abs/docs/reqs.yml", "./c.yml", "project:///abs/docs/c.yml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " | " + std::string(c.source.value_or("<none>")));
        EXPECT_EQ(outcome(c.path, c.source), c.expected);
    }
}

TEST(ContractUri, EdgeCases) {
    // An absolute requirements path cannot be escaped: beside "/reqs.yml" the source "../../c.yml"
    // joins to "/../../c.yml", and ".." at the root is dropped. A requirements path that already
    // starts outside the project fails even for "./c.yml". The source "./.." resolves to exactly
    // "..", which has no slash after it and needs its own test in the code.
    const Case cases[] = {
        // the requirements path is used as written, apart from backslashes
        {"docs//./reqs.yml", std::nullopt, "project://docs//./reqs.yml"},
        {"/abs/reqs.yml", std::nullopt, "project:///abs/reqs.yml"},
        {"../outside.yml", std::nullopt, "project://../outside.yml"},
        // climbing above the file's directory but staying inside the project is fine
        {"a/b/c/reqs.yml", "../../x.yml", "project://a/x.yml"},
        {"a/b/reqs.yml", "../../x.yml", "project://x.yml"},
        {"a/reqs.yml", "./../../x.yml", ESCAPES},
        {"reqs.yml", "./..", ESCAPES},
        {"../reqs.yml", "./c.yml", ESCAPES},
        {"/reqs.yml", "../../c.yml", "project:///c.yml"},
        {"//host/reqs.yml", "./c.yml", "project:////host/c.yml"},
        {"docs//reqs.yml", "./c.yml", "project://docs/c.yml"},
        // "." and ".." alone are names, not relative paths
        {"docs/reqs.yml", ".", "corvane:protocol_contracts/."},
        {"docs/reqs.yml", "..", "corvane:protocol_contracts/.."},
        {"docs/reqs.yml", " uart", "corvane:protocol_contracts/ uart"},
        {"docs/reqs.yml", "UART", "corvane:protocol_contracts/UART"},
        // absolute before relative, relative before any look at ":"
        {"docs/reqs.yml", "/x:y", ABSOLUTE},
        {"docs/reqs.yml", "./a:b.yml", "project://docs/a:b.yml"},
        {"docs/reqs.yml", "C:\\contracts\\uart.yml", "C:/contracts/uart.yml"},
        {"docs/reqs.yml", "project://other/reqs.yml", "project://other/reqs.yml"},
        {"docs/reqs.yml", "urn:x", "urn:x"},
        {"docs/reqs.yml", "a\\b", "contract://a/b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " | " + std::string(c.source.value_or("<none>")));
        EXPECT_EQ(outcome(c.path, c.source), c.expected);
    }
}

TEST(ContractUri, FailuresAreValueFailures) {
    using testing_support::what_of;
    // The messages are literal here, unlike in the tables above, which take them from the header's
    // constants and would follow a change there.
    EXPECT_EQ(what_of<std::invalid_argument>([] { (void)contract_uri("docs/reqs.yml", "/abs"); }),
              "absolute requirement source URIs are not portable");
    EXPECT_EQ(what_of<std::invalid_argument>([] { (void)contract_uri("reqs.yml", "../x"); }),
              "requirement source URI escapes the project root");
}

TEST(NormalizePosix, Rules) {
    // In "//a/../.." the first ".." removes "a" and the second has nothing to remove, so only the
    // root "//" is left. In "../a/../b" the second ".." cancels "a" but never the leading "..".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "."},
        {".", "."},
        {"./", "."},
        {"a/./b//c/", "a/b/c"},
        {"a/../..", ".."},
        {"../../a", "../../a"},
        {"a/b/../../..", ".."},
        {"/..", "/"},
        {"/../a", "/a"},
        {"//a/../..", "//"},
        {"///a//b", "/a/b"},
        {"//a", "//a"},
        {"a/..", "."},
        {"../a/../b", "../b"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(std::string(in));
        EXPECT_EQ(detail::normalize_posix(in), out);
    }
}

TEST(DirectoryPart, Rules) {
    // A trailing slash ends the directory part, so "a/b/" gives "a/b" and not "a".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"reqs.yml", ""},   {"docs/reqs.yml", "docs"}, {"docs//reqs.yml", "docs"},
        {"/reqs.yml", "/"}, {"//reqs.yml", "//"},      {"a/b/", "a/b"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(std::string(in));
        EXPECT_EQ(detail::directory_part(in), out);
    }
}

TEST(CanonicalRequirementId, JoinsContractAndLocalId) {
    EXPECT_EQ(canonical_requirement_id("docs/reqs.yml", "REQ-1"),
              "req:project://docs/reqs.yml#REQ-1");
    EXPECT_EQ(canonical_requirement_id("docs/reqs.yml", "REQ-1", "uart"),
              "req:corvane:protocol_contracts/uart#REQ-1");
    // The local id is appended without escaping or trimming, so its "#" and final space survive.
    EXPECT_EQ(canonical_requirement_id("docs/reqs.yml", "a#b ", "x/y"), "req:contract://x/y#a#b ");
    // An empty local id is accepted and leaves a bare "#" at the end.
    EXPECT_EQ(canonical_requirement_id("docs/reqs.yml", ""), "req:project://docs/reqs.yml#");
    try {
        (void)canonical_requirement_id("reqs.yml", "REQ-1", "../x");
        ADD_FAILURE() << "an escaping source must fail";
    } catch (const support::ValueError& e) {
        // Passing data() as a C string works because the constant views a whole string literal,
        // whose terminator follows it.
        EXPECT_STREQ(e.what(), ESCAPING_SOURCE_MESSAGE.data());
    }
}

TEST(CanonicalRequirementIdRecord, KeepsItsParts) {
    const kit::evidence::CanonicalRequirementId id("contract://v/u", "R#1");
    EXPECT_EQ(id.contract_uri(), "contract://v/u");
    EXPECT_EQ(id.local_id(), "R#1");
    EXPECT_EQ(id.value(), "req:contract://v/u#R#1");
    EXPECT_EQ(to_string(id), id.value());
    EXPECT_EQ(id, kit::evidence::CanonicalRequirementId("contract://v/u", "R#1"));
    EXPECT_NE(id, kit::evidence::CanonicalRequirementId("contract://v/u#R", "1"));
}

}  // namespace

/*
 * Pins the contribution terms and the digest that stands for them. The text and version are
 * checked first, then the digest's form and its use as an ordinary std::string. Its value is
 * compared with sha256sum's, and the hash routine itself with published vectors, so a wrong
 * routine cannot pass by agreeing with itself.
 */
#include "sdk/engine/contrib_terms.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "tests/support/run_program.hpp"

namespace {

using namespace sdk::engine::contrib_terms;

// Read by a static initialiser of a file that includes the header: already the digest.
const std::string hash_at_start = "h=" + TERMS_POLICY_HASH;

TEST(ContribTerms, TextIsOneTrimmedLine) {
    EXPECT_EQ(TERMS_VERSION, "2026-07-14");
    EXPECT_EQ(TERMS_TEXT.find('\n'), std::string_view::npos);
    EXPECT_NE(TERMS_TEXT.front(), ' ');
    EXPECT_NE(TERMS_TEXT.back(), ' ');
    // The two sentences are joined by exactly one space; a lost or doubled space would change the
    // digest.
    EXPECT_NE(TERMS_TEXT.find("content. Pending"), std::string_view::npos);
}

TEST(ContribTerms, HashIsLowerCaseHex) {
    const std::string_view hash = TERMS_POLICY_HASH;
    ASSERT_EQ(hash.size(), 64u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string_view::npos) << hash;
    // Compares addresses, not contents: a header that held its own copy of the digest would pass
    // the checks above and fail here.
    EXPECT_EQ(&TERMS_POLICY_HASH, &detail::terms_policy_hash()) << "computed once and kept";
}

// Every use a text constant has: printing, size, conversion, concatenation on either side,
// comparison, and the same object wherever it is named.
TEST(ContribTerms, HashIsUsableWhereverATextConstantIs) {
    static_assert(std::is_same_v<decltype(TERMS_POLICY_HASH), const std::string&>);
    const std::string digest = detail::sha256_hex(TERMS_TEXT);
    std::ostringstream printed;
    printed << TERMS_POLICY_HASH;
    EXPECT_EQ(printed.str(), digest);
    EXPECT_EQ(TERMS_POLICY_HASH.size(), 64u);
    const std::string copy = TERMS_POLICY_HASH;
    EXPECT_EQ(copy, digest);
    const std::string_view view = TERMS_POLICY_HASH;
    EXPECT_EQ(view, digest);
    EXPECT_EQ("h=" + TERMS_POLICY_HASH, "h=" + digest);
    EXPECT_EQ(TERMS_POLICY_HASH + "\n", digest + "\n");
    EXPECT_EQ(std::string(TERMS_VERSION) + ":" + TERMS_POLICY_HASH, "2026-07-14:" + digest);
    EXPECT_TRUE(TERMS_POLICY_HASH == digest);
    // Built before main ran, so this fails if the digest was not ready during static
    // initialisation.
    EXPECT_EQ(hash_at_start, "h=" + digest);
}

// The machine's own sha256sum, fed the exact bytes of the text on standard input.
TEST(ContribTerms, HashMatchesAnIndependentDigest) {
    if (!testing_support::have_command("sha256sum")) GTEST_SKIP() << "sha256sum is not installed";
    testing_support::RunOptions options;
    options.input = std::string(TERMS_TEXT);
    const auto run = testing_support::run_program("/usr/bin/env", {"sha256sum"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, 64), TERMS_POLICY_HASH);
    // For standard input sha256sum prints the digest, two spaces, "-" as the file name and a
    // newline; the digest fills characters 0 to 63.
    EXPECT_EQ(run.out.substr(64), "  -\n");
}

TEST(ContribTerms, EveryChangedCharacterChangesTheHash) {
    const std::string text(TERMS_TEXT);
    EXPECT_EQ(detail::sha256_hex(text), TERMS_POLICY_HASH);
    for (size_t i = 0; i < text.size(); ++i) {
        std::string changed = text;
        // An "x" becomes "y" and any other character "x", so the byte at i really differs in each
        // round.
        changed[i] = changed[i] == 'x' ? 'y' : 'x';
        SCOPED_TRACE(i);
        EXPECT_NE(detail::sha256_hex(changed), TERMS_POLICY_HASH);
    }
    EXPECT_NE(detail::sha256_hex(text + "\n"), TERMS_POLICY_HASH);
    EXPECT_NE(detail::sha256_hex(std::string(TERMS_VERSION) + text), TERMS_POLICY_HASH);
}

// The SHA-256 examples of FIPS 180-4 (NIST's published test vectors).
TEST(Sha256Hex, StandardVectors) {
    struct Case {
        std::string input;
        std::string_view digest;
    };
    // The 56-byte input spills its padding into a second 64-byte block, as 56 bytes plus the
    // marker byte and the 8-byte length make 65. A million bytes fill exactly 15625 blocks,
    // leaving the padding a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopq"
         "rsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        EXPECT_EQ(detail::sha256_hex(c.input), c.digest);
    }
}

}  // namespace

#pragma once
// The fixed contribution terms that the kit's consent records refer to.
//
//     using namespace sdk::engine::contrib_terms;
//     record.terms_version = TERMS_VERSION;              // "2026-07-14"
//     record.terms_hash = std::string(TERMS_POLICY_HASH); // SHA-256 of TERMS_TEXT, lower-case hex
//
// TERMS_POLICY_HASH identifies the exact bytes of TERMS_TEXT (nothing else enters the digest).
// It is worked out from the text on first use, so the two can never disagree.

#include <string>
#include <string_view>

namespace sdk::engine::contrib_terms {

inline constexpr std::string_view TERMS_VERSION = "2026-07-14";
inline constexpr std::string_view TERMS_TEXT =
    "Corvane may curate and redistribute accepted contribution content. Pending content may be "
    "withdrawn; accepted grants are irrevocable.";

namespace detail {

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits. Throws std::runtime_error
// if the digest routine itself fails.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// The digest of TERMS_TEXT, computed on the first call (thread-safe) and kept.
[[nodiscard]] const std::string& terms_policy_hash();

// Reads like a text constant; the digest is computed when it is first read.
struct PolicyHash {
    [[nodiscard]] const std::string& str() const { return terms_policy_hash(); }
    operator std::string_view() const { return terms_policy_hash(); }
    friend bool operator==(const PolicyHash& hash, std::string_view text) {
        return hash.str() == text;
    }
};

}  // namespace detail

inline constexpr detail::PolicyHash TERMS_POLICY_HASH{};

}  // namespace sdk::engine::contrib_terms

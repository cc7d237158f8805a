#pragma once
// The fixed contribution terms that the kit's consent records refer to.
//
//     using namespace sdk::engine::contrib_terms;
//     record.terms_version = TERMS_VERSION;              // "2026-07-14"
//     record.terms_hash = TERMS_POLICY_HASH;             // SHA-256 of TERMS_TEXT, lower-case hex
//     std::cout << "h=" + TERMS_POLICY_HASH << '\n';
//
// TERMS_POLICY_HASH identifies the exact bytes of TERMS_TEXT (nothing else enters the digest).
// It is a text constant like the others, a const std::string, so it prints, compares, converts
// and concatenates as any text does. It is worked out from the text once, as the program
// starts, so the two can never disagree: a static initialiser in a file that includes this
// header may read it too, since every such file initialises it first.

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

// The digest of TERMS_TEXT, computed on the first call (thread-safe) and kept: one object for
// the whole program, which TERMS_POLICY_HASH names.
[[nodiscard]] const std::string& terms_policy_hash();

}  // namespace detail

inline const std::string& TERMS_POLICY_HASH = detail::terms_policy_hash();

}  // namespace sdk::engine::contrib_terms

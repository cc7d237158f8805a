/*
 * Hashes the fixed terms text with OpenSSL's one-shot digest and keeps the hex form in a
 * function-local static.
 */
#include "sdk/engine/contrib_terms.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace sdk::engine::contrib_terms::detail {

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 digest failed");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size_t{2} * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xba gives 'b', then 'a'.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

const std::string& terms_policy_hash() {
    // If the digest throws, the static stays uninitialised and the next call tries again.
    static const std::string hash = sha256_hex(TERMS_TEXT);
    return hash;
}

}  // namespace sdk::engine::contrib_terms::detail

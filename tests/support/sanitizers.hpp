#pragma once
// Whether this test program (and so the programs it starts) runs under the address sanitizer,
// whose runtime needs address space and descriptors of its own: a test that sets tight limits
// on either leaves them out there.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESTS_UNDER_SANITIZERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESTS_UNDER_SANITIZERS 1
#endif

namespace testing_support {
#ifdef TESTS_UNDER_SANITIZERS
inline constexpr bool UNDER_SANITIZERS = true;
#else
inline constexpr bool UNDER_SANITIZERS = false;
#endif
}  // namespace testing_support

#pragma once
// The ranges of a unified diff's hunk header ("@@ -3,2 +3 @@"), read back by the diff fuzzers
// that apply what the gate printed; a malformed one aborts, which is the fuzzer's finding.

#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace fuzz_support {

// The decimal number at the start of `s`, taken off it.
inline size_t number(std::string_view& s) {
    size_t n = 0;
    if (s.empty() || s[0] < '0' || s[0] > '9') std::abort();
    while (!s.empty() && s[0] >= '0' && s[0] <= '9') {
        n = n * 10 + static_cast<size_t>(s[0] - '0');
        s.remove_prefix(1);
    }
    return n;
}

// "start[,count]" at the start of `s`, taken off it: the first line index (0-based; for an empty
// range, the index it stands before) and the count.
inline std::pair<size_t, size_t> range(std::string_view& s) {
    const size_t start = number(s);
    size_t count = 1;
    if (!s.empty() && s[0] == ',') {
        s.remove_prefix(1);
        count = number(s);
    }
    return {count == 0 ? start : start - 1, count};
}

}  // namespace fuzz_support

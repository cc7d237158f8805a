#pragma once
// What the diff fuzzers share: how an input becomes the two sides, and the ranges of a unified
// diff's hunk header ("@@ -3,2 +3 @@") read back to apply what the gate printed; a malformed one
// aborts, which is the fuzzer's finding.

#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz_support {

// An input as two sides: the bytes before the first 0xFF are the builtin side, the rest the
// public side; a leading 0x00 says the sides are files as they come (`as_is`), else each byte
// stands for one line of the fuzzer's own small set.
struct Sides {
    bool as_is = false;
    std::string_view builtin_side;
    std::string_view public_side;
};

inline Sides sides_of(std::string_view in) {
    Sides out;
    out.as_is = !in.empty() && in[0] == '\0';
    if (out.as_is) in.remove_prefix(1);
    const size_t cut = in.find('\xff');
    out.builtin_side = in.substr(0, cut);
    out.public_side = cut < in.size() ? in.substr(cut + 1) : std::string_view();
    return out;
}

// The lines of `text` split at each "\n" (the last one after the final "\n", empty when the text
// ends with one).
inline std::vector<std::string_view> split_at_newline(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0;;) {
        const size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        if (nl == std::string_view::npos) return lines;
        start = nl + 1;
    }
}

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

#pragma once
// What the fuzzers of the kit's file readers check of a refusal as the programs print it: lines
// of quoted text only (no control character but the tab), three for each diagnostic shown that
// has a place (the place and message, the source line, the caret) and one for each without,
// and one more counting those past the limit. Anything else traps, the fuzzer's finding.

#include <algorithm>
#include <cstddef>
#include <string>

#include "support/diagnostic.hpp"

namespace fuzz_support {

inline void check_printed(const support::Diagnosed& refusal) {
    const auto& found = refusal.diagnostics();
    if (found.empty()) __builtin_trap();
    const std::string printed = refusal.printed();
    size_t lines = 1;
    for (const char c : printed) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n')
            ++lines;
        else if ((b < 0x20 && c != '\t') || b == 0x7f)
            __builtin_trap();
    }
    const size_t shown = std::min(found.size(), support::MAX_DIAGNOSTICS);
    size_t want = 0;
    for (size_t i = 0; i < shown; ++i) want += found[i].source && found[i].line > 0 ? 3 : 1;
    if (found.size() > support::MAX_DIAGNOSTICS) __builtin_trap();
    if (lines != want + (refusal.dropped() > 0 ? 1 : 0)) __builtin_trap();
}

}  // namespace fuzz_support

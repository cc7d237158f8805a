// Any text either parses into a memory map whose script renders, or is refused as a memory-map
// error or a YAML parse failure; nothing else may escape, crash or overflow. A map that is
// accepted holds, under each master, no slave segment twice, no two segments that overlap and
// no two slave segments of one master segment name (checked pair by pair here, apart from the
// parser's own bookkeeping). A refusal's
// diagnostics, as the programs print them, are lines of quoted text only: three for each shown
// (the place and message, the source line, the caret), and one counting the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../diagnostics_fuzzing.hpp"
#include "kit/memory_map/parser.hpp"
#include "kit/memory_map/tcl.hpp"
#include "kit/yaml/document.hpp"
#include "support/diagnostic.hpp"

namespace {

// Whether the block design can hold `segs` as they are: each master is one address space.
bool one_space_per_master_holds(const std::vector<kit::memory_map::Segment>& segs) {
    for (size_t i = 0; i < segs.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            const auto& a = segs[i];
            const auto& b = segs[j];
            if (a.master != b.master) continue;
            if (a.slave() == b.slave() || a.master_segment() == b.master_segment()) return false;
            if (a.base <= b.base + (b.range - 1) && b.base <= a.base + (a.range - 1)) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto map = kit::memory_map::MemoryMapParser::from_text(text, "fuzz.yml");
        for (const auto& s : map.segments()) {
            if (s.range == 0 || (s.range & (s.range - 1)) != 0 || s.base % s.range != 0)
                __builtin_trap();
        }
        if (!one_space_per_master_holds(map.segments())) __builtin_trap();
        (void)kit::memory_map::render_tcl(map);
    } catch (const kit::memory_map::MapError& e) {
        fuzz_support::check_printed(e);
    } catch (const kit::yaml::ParseError& e) {
        fuzz_support::check_printed(e);
    }
    return 0;
}

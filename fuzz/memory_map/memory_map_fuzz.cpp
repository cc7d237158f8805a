// Any text either parses into a memory map whose script renders, or is refused as a memory-map
// error or a YAML parse failure; nothing else may escape, crash or overflow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/memory_map/parser.hpp"
#include "kit/memory_map/tcl.hpp"
#include "kit/yaml/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto map = kit::memory_map::MemoryMapParser::from_text(text, "fuzz.yml");
        for (const auto& s : map.segments()) {
            if (s.range == 0 || (s.range & (s.range - 1)) != 0 || s.base % s.range != 0)
                __builtin_trap();
        }
        (void)kit::memory_map::render_tcl(map);
    } catch (const kit::memory_map::MapError&) {
    } catch (const kit::yaml::ParseError&) {
    }
    return 0;
}

// Any bytes either read as a configuration mapping or are refused as a parse failure with a
// place in the file; nothing else may escape, crash, overflow the stack or run away.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/project_config/project_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)kit::project_config::parse_config_text(text, "fuzz.yml");
    } catch (const kit::project_config::ParseError& e) {
        if (e.file() != "fuzz.yml" || e.line() < 0 || e.column() < 0) __builtin_trap();
    }
    return 0;
}

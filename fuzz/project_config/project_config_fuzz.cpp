// Any bytes either read as a configuration mapping or are refused as a parse failure with a
// place in the file; nothing else may escape, crash, overflow the stack or run away. The
// refusal as the programs print it is one diagnostic of quoted text: the place and message, and
// with a place the source line and the caret.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../diagnostics_fuzzing.hpp"
#include "kit/project_config/project_config.hpp"
#include "support/diagnostic.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        (void)kit::project_config::parse_config_text(text, "fuzz.yml");
    } catch (const kit::project_config::ParseError& e) {
        if (e.file() != "fuzz.yml" || e.line() < 0 || e.column() < 0) __builtin_trap();
        if (e.diagnostics().size() != 1) __builtin_trap();
        fuzz_support::check_printed(e);
    }
    return 0;
}

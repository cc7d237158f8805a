// Every text, quoted by the memory map's Tcl quoting, reads back as exactly that text through the
// kit's Tcl word reader: as a command's argument, and unchanged inside a braced word (so that
// no brace in it counts and the enclosing body stays whole).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/memory_map/tcl_word.hpp"
#include "kit/qsf/tcl_reader.hpp"

namespace {

std::vector<std::vector<std::string>> commands(const std::string& script) {
    std::vector<std::vector<std::string>> out;
    kit::qsf::read_tcl_commands(script, [&](const std::vector<std::string>& words) {
        out.push_back(words);
        return true;
    });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string word = kit::memory_map::tcl_word(text);
    if (word.find('\n') != std::string::npos || word.back() == '\\') __builtin_trap();
    const auto plain = commands("cmd " + word + " end\n# " + word + "\nnext\n");
    if (plain != std::vector<std::vector<std::string>>{{"cmd", text, "end"}, {"next"}})
        __builtin_trap();
    const auto braced = commands("if {" + word + "} {\n    # " + word + "\n}\n");
    if (braced != std::vector<std::vector<std::string>>{{"if", word, "\n    # " + word + "\n"}})
        __builtin_trap();
    return 0;
}

/*
 * Turns a text into one Tcl word in a single pass, bare when every character stands for itself and
 * quoted with escapes otherwise; $x y, for instance, becomes "\$x y".
 */
#include "kit/memory_map/tcl_word.hpp"

#include <algorithm>

#include "support/quote.hpp"

namespace kit::memory_map {
namespace {

// Explicit ranges keep the answer independent of the locale and valid for bytes from 0x80 up,
// where char may be negative.
bool stands_bare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '/' || c == ':' || c == '-';
}

}  // namespace

std::string tcl_word(std::string_view text) {
    // The empty text has to be quoted, since written bare it would be no word at all.
    if (!text.empty() && std::all_of(text.begin(), text.end(), stands_bare))
        return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
            case '"':
            case '$':
            case '[':
            case ']':
            case '{':
            case '}':
                out += '\\';
                out += c;
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    support::append_octal_escape(out, u);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace kit::memory_map

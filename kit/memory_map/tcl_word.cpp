#include "kit/memory_map/tcl_word.hpp"

#include <algorithm>
#include <cstdio>

#include "support/quote.hpp"
#include "support/utf8.hpp"

namespace kit::memory_map {
namespace {

// Explicit ranges keep the answer independent of the locale and valid for bytes from 0x80 up,
// where char may be negative.
bool stands_bare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '/' || c == ':' || c == '-';
}

// The length of the UTF-8 character that `lead` starts, 0 for a byte that starts none.
size_t sequence_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Appends `ch` (one valid UTF-8 character of two or three bytes) as Tcl's \uXXXX.
void append_unicode_escape(std::string& out, std::string_view ch) {
    const auto b = [&](size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(ch[i]));
    };
    const unsigned cp = ch.size() == 2
                            ? ((b(0) & 0x1FU) << 6) | (b(1) & 0x3FU)
                            : ((b(0) & 0x0FU) << 12) | ((b(1) & 0x3FU) << 6) | (b(2) & 0x3FU);
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", cp);
    out += buf;
}

}  // namespace

std::string tcl_word(std::string_view text) {
    if (!text.empty() && std::all_of(text.begin(), text.end(), stands_bare))
        return std::string(text);
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (const size_t n = sequence_length(u); n > 0) {
            // A character that the kit's quoting would escape (a C1 control, an invisible
            // format character such as U+202E) is written as its escape, so that it cannot
            // reorder or hide what a reader of the script sees around it.
            const std::string_view ch = text.substr(i, n);
            if (ch.size() == n && n < 4 && support::is_valid_utf8(ch) &&
                support::needs_quoting(ch)) {
                append_unicode_escape(out, ch);
                i += n - 1;
                continue;
            }
        }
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

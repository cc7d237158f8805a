#include "support/quote.hpp"

#include <cstddef>

#include "support/utf8.hpp"

namespace support {
namespace {

// The length of a control character that starts `s` (valid UTF-8 from its start), or 0.
size_t control_length(std::string_view s) noexcept {
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x20 || b0 == 0x7f) return 1;
    if (s.size() < 2) return 0;
    const auto b1 = static_cast<unsigned char>(s[1]);
    if (b0 == 0xc2 && b1 >= 0x80 && b1 <= 0x9f) return 2;  // C1
    if (b0 == 0xe2 && b1 == 0x80 && s.size() >= 3) {
        const auto b2 = static_cast<unsigned char>(s[2]);
        if (b2 == 0xa8 || b2 == 0xa9) return 3;  // U+2028, U+2029
    }
    return 0;
}

void append_octal(std::string& out, unsigned char b) {
    out.push_back('\\');
    out.push_back(static_cast<char>('0' + (b >> 6)));
    out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
    out.push_back(static_cast<char>('0' + (b & 7)));
}

void append_escaped(std::string& out, unsigned char b) {
    switch (b) {
        case '\a':
            out += "\\a";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\v':
            out += "\\v";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            append_octal(out, b);
            return;
    }
}

}  // namespace

bool needs_quoting(std::string_view name) noexcept {
    if (!name.empty() && name.front() == '"') return true;
    if (!is_valid_utf8(name)) return true;
    for (size_t i = 0; i < name.size(); ++i) {
        if (control_length(name.substr(i)) != 0) return true;
    }
    return false;
}

std::string quote_path(std::string_view name) {
    if (!needs_quoting(name)) return std::string(name);
    std::string out;
    out.reserve(name.size() + 8);
    out.push_back('"');
    size_t valid_end = valid_utf8_prefix(name);
    for (size_t i = 0; i < name.size();) {
        if (i == valid_end) {
            // The first byte of an ill-formed sequence; the rest is judged afresh after it.
            append_octal(out, static_cast<unsigned char>(name[i]));
            ++i;
            valid_end = i + valid_utf8_prefix(name.substr(i));
            continue;
        }
        const auto b = static_cast<unsigned char>(name[i]);
        if (b == '"' || b == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const size_t control = control_length(name.substr(i, valid_end - i));
        if (control == 1) {
            append_escaped(out, b);
        } else if (control > 1) {
            for (size_t k = 0; k < control; ++k)
                append_octal(out, static_cast<unsigned char>(name[i + k]));
        } else {
            out.push_back(static_cast<char>(b));
        }
        i += control == 0 ? 1 : control;
    }
    out.push_back('"');
    return out;
}

}  // namespace support

#include "kit/qsf/qsf_parser.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/failures.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace kit::qsf {
namespace {

using support::ValueError;

// What `source` hands to the Tcl parser: text up to ^Z, with every line end made "\n".
std::string channel_text(std::string_view content) {
    const std::string decoded =
        support::decode_utf8_replace(content.substr(0, content.find('\x1a')));
    std::string out;
    out.reserve(decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] != '\r') {
            out.push_back(decoded[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < decoded.size() && decoded[i + 1] == '\n') ++i;
    }
    return out;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;  // keep the text valid UTF-8
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits a Tcl script into commands of fully substituted words, without evaluating anything.
class Reader {
  public:
    explicit Reader(std::string_view script) : s_(script) {}

    // The next command's words; nothing at the end of the script. Comments and empty commands
    // are skipped.
    std::optional<std::vector<std::string>> next_command() {
        for (;;) {
            skip_command_separators();
            if (at_end()) return std::nullopt;
            if (peek() == '#') {
                skip_comment();
                continue;
            }
            std::vector<std::string> words;
            for (;;) {
                skip_blanks();
                if (at_end()) break;
                if (peek() == '\n' || peek() == ';') {
                    advance();
                    break;
                }
                words.push_back(word());
            }
            if (!words.empty()) return words;
        }
    }

  private:
    [[nodiscard]] bool at_end() const { return i_ >= s_.size(); }
    [[nodiscard]] char peek(size_t ahead = 0) const {
        return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0';
    }
    void advance() {
        if (s_[i_] == '\n') ++line_;
        ++i_;
    }
    static bool blank(char c) {
        return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
    }
    [[nodiscard]] bool at_continuation() const { return peek() == '\\' && peek(1) == '\n'; }

    // A backslash-newline and the blanks after it.
    void skip_continuation() {
        advance();
        advance();
        while (!at_end() && (peek() == ' ' || peek() == '\t')) advance();
    }

    void skip_blanks() {
        while (!at_end()) {
            if (blank(peek()))
                advance();
            else if (at_continuation())
                skip_continuation();
            else
                break;
        }
    }

    void skip_command_separators() {
        while (!at_end()) {
            if (blank(peek()) || peek() == '\n' || peek() == ';')
                advance();
            else if (at_continuation())
                skip_continuation();
            else
                break;
        }
    }

    // A comment runs to the first newline that no backslash escapes.
    void skip_comment() {
        while (!at_end() && peek() != '\n') {
            if (peek() == '\\' && i_ + 1 < s_.size()) advance();
            advance();
        }
    }

    [[noreturn]] void fail(std::string_view reason, size_t line) const {
        throw ValueError("line " + std::to_string(line) + ": " + std::string(reason));
    }

    [[nodiscard]] bool at_word_end() const {
        return at_end() || blank(peek()) || peek() == '\n' || peek() == ';' || at_continuation();
    }

    std::string word() {
        if (peek() == '{') return braced_word();
        if (peek() == '"') return quoted_word();
        return bare_word();
    }

    std::string braced_word() {
        const size_t start_line = line_;
        advance();
        std::string out;
        int depth = 1;
        for (;;) {
            if (at_end()) fail("missing close-brace", start_line);
            const char c = peek();
            if (c == '\\') {
                if (at_continuation()) {
                    skip_continuation();
                    out.push_back(' ');
                    continue;
                }
                out.push_back(c);
                advance();
                if (!at_end()) {
                    out.push_back(peek());
                    advance();
                }
                continue;
            }
            if (c == '{') ++depth;
            if (c == '}' && --depth == 0) {
                advance();
                break;
            }
            out.push_back(c);
            advance();
        }
        if (out == "*" && !at_word_end())
            fail("argument expansion {*} is not supported", start_line);
        if (!at_word_end()) fail("extra characters after close-brace", line_);
        return out;
    }

    std::string quoted_word() {
        const size_t start_line = line_;
        advance();
        std::string out;
        for (;;) {
            if (at_end()) fail("missing \"", start_line);
            const char c = peek();
            if (c == '"') {
                advance();
                break;
            }
            if (c == '\\')
                backslash(out);
            else if (c == '[')
                bracketed(out);
            else {
                out.push_back(c);
                advance();
            }
        }
        if (!at_word_end()) fail("extra characters after close-quote", line_);
        return out;
    }

    std::string bare_word() {
        std::string out;
        while (!at_word_end()) {
            const char c = peek();
            if (c == '\\')
                backslash(out);
            else if (c == '[')
                bracketed(out);
            else {
                out.push_back(c);
                advance();
            }
        }
        return out;
    }

    // Script text in brackets is kept as written: nothing is evaluated, and bus indices such as
    // "[0]" or "[*]" are part of a name.
    void bracketed(std::string& out) {
        const size_t start_line = line_;
        int depth = 0;
        do {
            if (at_end()) fail("missing close-bracket", start_line);
            const char c = peek();
            if (c == '\\' && i_ + 1 < s_.size()) {
                out.push_back(c);
                advance();
            } else if (c == '[') {
                ++depth;
            } else if (c == ']') {
                --depth;
            }
            out.push_back(peek());
            advance();
        } while (depth > 0);
    }

    // One backslash sequence, substituted as Tcl does.
    void backslash(std::string& out) {
        advance();
        if (at_end()) {
            out.push_back('\\');
            return;
        }
        const char c = peek();
        switch (c) {
            case 'a':
                out.push_back('\a');
                advance();
                return;
            case 'b':
                out.push_back('\b');
                advance();
                return;
            case 'f':
                out.push_back('\f');
                advance();
                return;
            case 'n':
                out.push_back('\n');
                advance();
                return;
            case 'r':
                out.push_back('\r');
                advance();
                return;
            case 't':
                out.push_back('\t');
                advance();
                return;
            case 'v':
                out.push_back('\v');
                advance();
                return;
            case '\n':
                advance();
                while (!at_end() && (peek() == ' ' || peek() == '\t')) advance();
                out.push_back(' ');
                return;
            case 'x':
                advance();
                hex_escape(2, 'x', out);
                return;
            case 'u':
                advance();
                hex_escape(4, 'u', out);
                return;
            case 'U':
                advance();
                hex_escape(8, 'U', out);
                return;
            default:
                break;
        }
        if (c >= '0' && c <= '7') {
            std::uint32_t value = 0;
            // up to three digits, as long as the value stays a byte ("\777" is "?" then "7")
            for (int n = 0; n < 3 && !at_end() && peek() >= '0' && peek() <= '7'; ++n) {
                const std::uint32_t next = value * 8 + static_cast<std::uint32_t>(peek() - '0');
                if (next > 0xFF) break;
                value = next;
                advance();
            }
            append_utf8(out, value);
            return;
        }
        out.push_back(c);  // any other character stands for itself
        advance();
    }

    // Up to `max` hex digits, stopping before the value would leave the Unicode range; without
    // any digit the sequence is the letter itself.
    void hex_escape(int max, char letter, std::string& out) {
        std::uint32_t value = 0;
        int n = 0;
        while (n < max && !at_end()) {
            const int d = hex_value(peek());
            if (d < 0 || value * 16 + static_cast<std::uint32_t>(d) > 0x10FFFF) break;
            value = value * 16 + static_cast<std::uint32_t>(d);
            advance();
            ++n;
        }
        if (n == 0)
            out.push_back(letter);
        else
            append_utf8(out, value);
    }

  private:
    std::string_view s_;
    size_t i_ = 0;
    size_t line_ = 1;
};

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void record_global_assignment(const std::vector<std::string>& words, AssignmentLookup& flat) {
    static const std::vector<std::string_view> with_value{"-name",    "-section_id", "-entity",
                                                          "-family",  "-comment",    "-tag",
                                                          "-library", "-hdl_version"};
    std::map<std::string_view, std::string_view> options;
    bool remove = false, disable = false;
    std::string value;
    bool have_value = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool takes_value = false;
        for (const std::string_view option : with_value) takes_value = takes_value || w == option;
        if (takes_value && i + 1 < words.size()) {
            options[w] = words[++i];
        } else if (w == "-remove") {
            remove = true;
        } else if (w == "-disable") {
            disable = true;
        } else if (w == "-rise" || w == "-fall") {
            // edge-specific timing assignments share one key
        } else {
            if (have_value) value.push_back(' ');
            value.append(w);
            have_value = true;
        }
    }
    const std::string name = upper_ascii(options["-name"]);
    std::string key;
    if (options.contains("-section_id"))
        key = "section:" + std::string(options["-section_id"]) + ":" + name;
    else if (options.contains("-entity"))
        key = "entity:" + std::string(options["-entity"]) + ":" + name;
    else if (options.contains("-family"))
        key = "family:" + std::string(options["-family"]) + ":" + name;
    else
        key = "global:" + name;

    if (remove) {
        flat.erase(key);
    } else if (disable) {
        flat["disabled:" + key] = value;
    } else {
        flat[key] = value;
    }
}

AssignmentLookup parse_script(std::string_view content) {
    const std::string script = channel_text(content);
    Reader reader(script);
    AssignmentLookup flat;
    size_t sources = 0;
    while (const auto words = reader.next_command()) {
        const std::string& command = words->front();
        if (command == "set_global_assignment") {
            record_global_assignment(*words, flat);
        } else if (command == "source") {
            flat["source:" + std::to_string(++sources)] = words->size() > 1 ? words->back() : "";
        } else if (command == "exit") {
            break;
        }
    }
    return flat;
}

std::string read_bytes(const std::filesystem::path& path) {
    const std::string shown = support::path_text(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) support::throw_os_error(errno, "cannot open QSF " + shown);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int err = errno;
            ::close(fd);
            support::throw_os_error(err, "cannot read QSF " + shown);
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

AssignmentLookup parse_qsf_text(std::string_view content) { return parse_script(content); }

AssignmentLookup parse_qsf_assignments(const std::filesystem::path& qsf_path) {
    const std::string bytes = read_bytes(qsf_path);
    try {
        return parse_script(bytes);
    } catch (const ValueError& e) {
        throw ValueError(support::path_text(qsf_path) + ": " + e.what());
    }
}

}  // namespace kit::qsf

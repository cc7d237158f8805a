/*
 * Splits a Tcl script into commands and hands each one, as a list of finished words, to a
 * callback. A cursor moves forward through the text one character at a time and counts lines as it
 * goes. For each command the reader skips separators and comments, then picks a rule for each word
 * by its first character: braces keep text nearly as written, while quoted and bare words replace
 * backslash sequences and copy bracketed text whole. Commands are delivered while reading, so
 * those before a syntax error have already reached the callback when ValueError is thrown.
 */
#include "kit/qsf/tcl_reader.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "support/failures.hpp"

namespace kit::qsf {
namespace {

using support::ValueError;

// Backslash sequences that stand for one character, and those that take hex digits (how many
// at most).
constexpr std::pair<char, char> SIMPLE_ESCAPES[] = {
    {'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'v', '\v'}};
constexpr std::pair<char, int> HEX_ESCAPES[] = {{'x', 2}, {'u', 4}, {'U', 8}};

// Appends one code point in one to four bytes. For example 0xE9 falls below 0x800 and becomes 0xC0
// | 3 and 0x80 | 0x29, the bytes C3 A9.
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

// The digit's value, or -1 for another character, which hex_escape takes as the end of the digits.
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
            // Tested only where a command begins, so in "set_global_assignment -name A #x" the
            // "#x" is an ordinary word.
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
                // Blanks, separators and the end are ruled out by now, so word() consumes at least
                // one character and the loop moves on.
                words.push_back(word());
            }
            if (!words.empty()) return words;
        }
    }

  private:
    [[nodiscard]] bool at_end() const { return i_ >= s_.size(); }
    // Gives '\0' past the end so that looking ahead needs no bounds test. Loops that could run on
    // must still ask at_end().
    [[nodiscard]] char peek(size_t ahead = 0) const {
        return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0';
    }
    // Must not be called at the end, since it reads the current character. Moving the cursor only
    // through here keeps line_ right for messages.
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
            // A newline is not a blank: it ends the command, so next_command has to see it.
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
            // Steps over the backslash so that the next advance() takes the escaped character,
            // even a newline; the comment then continues on the following line.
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
        // Kept because line_ will have moved to the end of the script by the time a missing brace
        // is noticed.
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
                // The backslash and its partner are both kept, and the partner is not counted:
                // {a\{b} closes at its only plain "}" and yields a\{b.
                out.push_back(c);
                advance();
                if (!at_end()) {
                    out.push_back(peek());
                    advance();
                }
                continue;
            }
            if (c == '{') ++depth;
            // Just the outermost brace is dropped. For {a {b c} d} the depth goes 1, 2, 1, 0, and
            // the inner pair is copied.
            if (c == '}' && --depth == 0) {
                advance();
                break;
            }
            out.push_back(c);
            advance();
        }
        // A lone {*} followed by a blank is simply the word "*"; it means expansion only when more
        // text is attached, as in {*}$args.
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
            // Blanks, newlines and ";" are plain text here. A quote after a backslash or inside
            // brackets does not get this far, because substituted() consumes it.
            if (c == '"') {
                advance();
                break;
            }
            substituted(out);
        }
        if (!at_word_end()) fail("extra characters after close-quote", line_);
        return out;
    }

    std::string bare_word() {
        std::string out;
        while (!at_word_end()) substituted(out);
        // Bracketed text is taken in one piece, so a blank inside it does not end the word:
        // LEDR[0]x[a b] is a single word.
        return out;
    }

    // One piece of a word that is open to substitution: a backslash sequence, a bracketed
    // command, or a plain character.
    void substituted(std::string& out) {
        const char c = peek();
        if (c == '\\') {
            backslash(out);
        } else if (c == '[') {
            bracketed(out);
        } else {
            out.push_back(c);
            advance();
        }
    }

    // Script text in brackets is kept as written: nothing is evaluated, and bus indices such as
    // "[0]" or "[*]" are part of a name.
    void bracketed(std::string& out) {
        const size_t start_line = line_;
        int depth = 0;
        // Entered at a "[", so the first pass raises the depth to 1 and the loop runs until the
        // matching "]" has been copied.
        do {
            if (at_end()) fail("missing close-bracket", start_line);
            const char c = peek();
            // Copies the backslash here and its partner below, past the depth count, so "\]" does
            // not close the bracket.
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
        for (const auto& [letter, meaning] : SIMPLE_ESCAPES) {
            if (c == letter) {
                out.push_back(meaning);
                advance();
                return;
            }
        }
        for (const auto& [letter, digits] : HEX_ESCAPES) {
            if (c == letter) {
                advance();
                hex_escape(digits, letter, out);
                return;
            }
        }
        // Reached from quoted words only, as a bare word ends before a continuation.
        if (c == '\n') {
            advance();
            while (!at_end() && (peek() == ' ' || peek() == '\t')) advance();
            out.push_back(' ');
            return;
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
            // The value is a code point, not a raw byte: "\351" is 233 and is written as the two
            // bytes of U+00E9.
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
            // Tested before the digit is consumed, so a digit that does not fit stays in the
            // script as plain text.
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
    // A view, so the script must outlive the reader.
    std::string_view s_;
    size_t i_ = 0;
    size_t line_ = 1;
};

}  // namespace

void read_tcl_commands(std::string_view script,
                       const std::function<bool(const std::vector<std::string>&)>& take) {
    Reader reader(script);
    while (const auto words = reader.next_command()) {
        // The words live only for this pass, so the callback has to copy what it keeps.
        if (!take(*words)) return;
    }
}

}  // namespace kit::qsf

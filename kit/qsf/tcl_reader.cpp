#include "kit/qsf/tcl_reader.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "support/failures.hpp"
#include "support/utf8.hpp"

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
    Reader(std::string_view script, const Substitutions& substitutions)
        : s_(script), subst_(substitutions) {}

    // The next command's words; nothing at the end of the script. Comments and empty commands
    // are skipped.
    std::optional<std::vector<std::string>> next_command() {
        while (!done_) {
            Command c = command(false, 0);
            done_ = c.last;
            if (!c.words.empty()) return std::move(c.words);
        }
        return std::nullopt;
    }

  private:
    // One command of a script: its words (none for an empty command), and whether it was the
    // script's last (the text ended, or the "]" that closes a bracketed script came).
    struct Command {
        std::vector<std::string> words;
        bool last = false;
    };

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

    // Where a command may begin: blanks, line ends and comments ("#" there starts one, which
    // runs to the first newline that no backslash escapes, a "]" included).
    void skip_blanks_and_comments() {
        for (;;) {
            skip_blanks();
            if (at_end()) return;
            if (peek() == '\n') {
                advance();
            } else if (peek() == '#') {
                while (!at_end() && peek() != '\n') {
                    if (peek() == '\\' && i_ + 1 < s_.size()) advance();
                    advance();
                }
            } else {
                return;
            }
        }
    }

    [[noreturn]] void fail(std::string_view reason, size_t line) const {
        throw ValueError("line " + std::to_string(line) + ": " + std::string(reason));
    }

    // A command of the script at this level; `nested` for a bracketed script, which ends at
    // its "]" (opened on `open_line`) and must not end with the text.
    Command command(bool nested, size_t open_line) {
        Command c;
        skip_blanks_and_comments();
        for (;;) {
            skip_blanks();
            if (at_end()) {
                if (nested) fail("missing close-bracket", open_line);
                c.last = true;
                return c;
            }
            const char ch = peek();
            if (ch == '\n' || ch == ';' || (nested && ch == ']')) {
                advance();
                c.last = ch == ']';
                return c;
            }
            c.words.push_back(word(nested));
        }
    }

    [[nodiscard]] bool at_word_end(bool nested) const {
        return at_end() || blank(peek()) || peek() == '\n' || peek() == ';' || at_continuation() ||
               (nested && peek() == ']');
    }

    std::string word(bool nested) {
        if (peek() == '{') return braced_word(nested);
        if (peek() == '"') return quoted_word(nested);
        std::string out;
        while (!at_word_end(nested)) substituted(out);
        return out;
    }

    // tclsh's guess at why a brace is never closed: an open brace after a "#" that follows a
    // blank, on one line, somewhere after the brace (a comment in a braced body is no comment).
    [[nodiscard]] bool brace_in_comment(size_t open) const {
        bool brace_after = false;
        for (size_t at = s_.size(); at-- > open + 1;) {
            const char c = s_[at];
            if (c == '{') {
                brace_after = true;
            } else if (c == '\n') {
                brace_after = false;
            } else if (c == '#' && brace_after &&
                       (s_[at - 1] == ' ' || (s_[at - 1] >= '\t' && s_[at - 1] <= '\r'))) {
                return true;
            }
        }
        return false;
    }

    std::string braced_word(bool nested) {
        const size_t start_line = line_;
        const size_t open = i_;
        advance();
        std::string out;
        int depth = 1;
        for (;;) {
            if (at_end()) {
                fail(brace_in_comment(open)
                         ? "missing close-brace: possible unbalanced brace in comment"
                         : "missing close-brace",
                     start_line);
            }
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
        if (out == "*" && !at_word_end(nested))
            fail("argument expansion {*} is not supported", start_line);
        if (!at_word_end(nested)) fail("extra characters after close-brace", line_);
        return out;
    }

    std::string quoted_word(bool nested) {
        const size_t start_line = line_;
        advance();
        std::string out;
        for (;;) {
            if (at_end()) fail("missing \"", start_line);
            if (peek() == '"') {
                advance();
                break;
            }
            substituted(out);
        }
        if (!at_word_end(nested)) fail("extra characters after close-quote", line_);
        return out;
    }

    // One piece of a word that is open to substitution: a backslash sequence, a bracketed
    // script, a variable reference, or a plain character.
    void substituted(std::string& out) {
        const char c = peek();
        if (c == '\\') {
            backslash(out);
        } else if (c == '[') {
            bracketed(out);
        } else if (c == '$') {
            variable(out);
        } else {
            out.push_back(c);
            advance();
        }
    }

    // Counts one level of nesting for as long as it lives.
    class Nesting {
      public:
        explicit Nesting(Reader& r) : r_(r) {
            if (r_.nesting_ == MAX_TCL_NESTING)
                r_.fail("brackets and indices nested more than " + std::to_string(MAX_TCL_NESTING) +
                            " deep",
                        r_.line_);
            ++r_.nesting_;
        }
        ~Nesting() { --r_.nesting_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

      private:
        Reader& r_;
    };

    // A bracketed script, read command by command as any script is; it stays the text it was
    // written as unless a stand-in runs its commands.
    void bracketed(std::string& out) {
        const size_t start = i_;
        const size_t start_line = line_;
        const Nesting nesting(*this);
        advance();
        std::string result;
        for (;;) {
            Command c = command(true, start_line);
            if (!c.words.empty() && subst_.command) result = subst_.command(c.words);
            if (c.last) break;
        }
        if (subst_.command)
            out += result;
        else
            out.append(s_.substr(start, i_ - start));
    }

    static bool name_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }

    // "$name", "$name(index)" (the index is open to substitution and ends only at ")") or
    // "${any text but a close-brace}"; a "$" that starts none of them is itself.
    void variable(std::string& out) {
        const size_t start = i_;
        const size_t start_line = line_;
        advance();
        std::string name;
        std::optional<std::string> index;
        if (peek() == '{') {
            const size_t close = s_.find('}', i_);
            if (close == std::string_view::npos)
                fail("missing close-brace for variable name", start_line);
            name = std::string(s_.substr(i_ + 1, close - i_ - 1));
            while (i_ <= close) advance();
        } else {
            for (;;) {
                if (name_char(peek())) {
                    name.push_back(peek());
                    advance();
                } else if (peek() == ':' && peek(1) == ':') {
                    while (peek() == ':') {
                        name.push_back(':');
                        advance();
                    }
                } else {
                    break;
                }
            }
            if (peek() == '(') {
                const Nesting nesting(*this);
                advance();
                index.emplace();
                for (;;) {
                    if (at_end()) fail("missing )", start_line);
                    if (peek() == ')') {
                        advance();
                        break;
                    }
                    substituted(*index);
                }
            } else if (name.empty()) {
                out.push_back('$');
                return;
            }
        }
        if (subst_.variable)
            out += subst_.variable(name, index);
        else
            out.append(s_.substr(start, i_ - start));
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
    std::string_view s_;
    const Substitutions& subst_;
    size_t i_ = 0;
    size_t line_ = 1;
    int nesting_ = 0;
    bool done_ = false;
};

}  // namespace

void read_tcl_commands(std::string_view script,
                       const std::function<bool(const std::vector<std::string>&)>& take,
                       const Substitutions& substitutions) {
    Reader reader(script, substitutions);
    while (const auto words = reader.next_command()) {
        if (!take(*words)) return;
    }
}

std::string sourced_script(std::string_view file_bytes) {
    return support::decode_utf8_text(file_bytes.substr(0, file_bytes.find('\x1a')));
}

}  // namespace kit::qsf

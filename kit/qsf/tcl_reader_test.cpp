// The Tcl reader against tclsh itself, over generated scripts: every short sequence of Tcl's
// delimiters (variable references among them) as a word of a command, as a bracketed script and
// at the start of a command, and the nestings of brackets, braces, quotes and array indices
// around the fragments that broke readers before. tclsh reports what it read through
// tcl_reader_test.tcl: every command it runs reaches a recording `unknown` whose result is a
// text made of the command's words, and two variables read as texts made of their names, so the
// reader is run with stand-ins (Substitutions) that give the same texts; the two must then agree
// on every command, in the order run, on every word byte for byte, and on where and why a
// script is refused (a syntax error, or a variable that tclsh cannot read).
#include "kit/qsf/tcl_reader.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/failures.hpp"
#include "support/quote.hpp"
#include "support/text.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace kit::qsf {
namespace {

using Words = std::vector<std::string>;

// What reading one script gave: the commands run, then "OK" or the reason it was refused.
struct Reading {
    std::vector<Words> commands;
    std::string end;
    bool operator==(const Reading&) const = default;
};

std::string join(const Words& words, char separator) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i != 0) out.push_back(separator);
        out += words[i];
    }
    return out;
}

// The kit's reading of `file_bytes`, with the stand-ins of the harness: a command's result is
// "\x02" + its words joined by "\x1f" + "\x03", $v is "\x04v\x05", $a(I) is "\x04a(I)\x05",
// and any other variable fails as tclsh fails to read it. The commands of a script run one at a
// time, each once it is read whole (tclsh reports a syntax error before it runs anything of the
// command that holds it); the first variable that cannot be read stops the run where it stands.
Reading kit_reading(std::string_view file_bytes) {
    Reading reading;
    std::vector<Words> pending;
    std::optional<std::string> unreadable;  // the first variable of the command that fails
    size_t run_before_unreadable = 0;       // how many of `pending` ran before it
    Substitutions substitutions;
    substitutions.command = [&](const Words& words) {
        pending.push_back(words);
        return "\x02" + join(words, '\x1f') + "\x03";
    };
    substitutions.variable = [&](std::string_view written,
                                 const std::optional<std::string>& written_index) {
        std::string name(written);
        std::optional<std::string> index = written_index;
        if (const size_t open = name.find('(');
            !index && open != std::string::npos && name.ends_with(')')) {  // ${a(i)} is $a(i)
            index = name.substr(open + 1, name.size() - open - 2);
            name.resize(open);
        }
        if (name == "v" && !index) return std::string("\x04v\x05");
        if (name == "a" && index)
            return "\x04"
                   "a(" +
                   *index + ")\x05";
        const std::string shown = name + (index ? "(" + *index + ")" : "");
        if (!unreadable) {
            unreadable = "can't read \"" + shown + "\": " +
                         (name == "v"   ? "variable isn't array"
                          : name == "a" ? "variable is array"
                                        : "no such variable");
            run_before_unreadable = pending.size();
        }
        return std::string();
    };
    try {
        read_tcl_commands(
            sourced_script(file_bytes),
            [&](const Words& words) {
                if (unreadable) pending.resize(run_before_unreadable);
                reading.commands.insert(reading.commands.end(), pending.begin(), pending.end());
                pending.clear();
                if (unreadable) return false;
                reading.commands.push_back(words);
                return true;
            },
            substitutions);
        reading.end = unreadable.value_or("OK");
    } catch (const support::ValueError& e) {
        const std::string_view what = e.what();
        const size_t colon = what.find(": ");
        reading.end = std::string(colon == std::string_view::npos ? what : what.substr(colon + 2));
    }
    return reading;
}

std::string to_hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out.push_back(DIGITS[static_cast<unsigned char>(c) >> 4]);
        out.push_back(DIGITS[static_cast<unsigned char>(c) & 0xf]);
    }
    return out;
}

std::string from_hex(std::string_view hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// tclsh's readings of `scripts`, in order, as the harness printed them.
std::vector<Reading> tclsh_readings(const std::vector<std::string>& scripts) {
    testing_support::TempDir dir;
    std::string forms;
    for (const std::string& script : scripts) forms += to_hex(script) + "\n";
    const auto forms_file = dir.write("forms.hex", forms);
    const auto run = testing_support::run_program(
        "/usr/bin/env", {"tclsh", TCL_READER_HARNESS, forms_file.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<Reading> readings(1);
    for (const std::string_view line : support::split_lines(run.out)) {
        if (line.starts_with("C")) {
            Words words;
            for (size_t at = line.find(" ="); at != std::string_view::npos;) {
                const size_t next = line.find(" =", at + 2);
                words.push_back(from_hex(line.substr(at + 2, next - (at + 2))));
                at = next;
            }
            readings.back().commands.push_back(std::move(words));
        } else {
            readings.back().end = line == "OK" ? "OK" : from_hex(line.substr(2));
            readings.emplace_back();
        }
    }
    readings.pop_back();
    return readings;
}

// Every sequence of up to four of Tcl's delimiters (and a letter), as a word of a command and
// as a bracketed script, and of up to three at the start of a command: a backslash before each
// delimiter, "#" after ";", a continuation ("\\\n"), CRLF and a lone CR among them.
std::vector<std::string> delimiter_sequences() {
    static constexpr std::string_view PIECES[] = {"a", " ",  "{", "}", "[", "]",  "\"", ";",
                                                  "#", "\\", "$", "(", ")", "\n", "\r"};
    std::vector<std::string> sequences{""};
    size_t shorter = 0;  // sequences[0, shorter) are those of up to three pieces
    for (size_t begin = 0, length = 1; length <= 4; ++length) {
        const size_t end = sequences.size();
        for (size_t i = begin; i < end; ++i) {
            for (const std::string_view piece : PIECES)
                sequences.push_back(sequences[i] + std::string(piece));
        }
        begin = end;
        if (length == 3) shorter = sequences.size();
    }
    std::vector<std::string> scripts;
    for (const std::string& s : sequences) {
        scripts.push_back("c " + s + " e\nf\n");
        scripts.push_back("c [" + s + "]\n");
    }
    for (size_t i = 0; i < shorter; ++i) scripts.push_back(sequences[i] + "\ng\n");
    return scripts;
}

// Fragments that hold a delimiter, inside one or two of the ways Tcl nests words, as the value
// of an assignment followed by another command.
std::vector<std::string> nestings() {
    static constexpr std::string_view AROUND[] = {
        "[x %]", "[x {%}]",  "[x \"%\"]", "{%}",      "\"%\"", "{[%]}",     "\"[x %]\"", "[x %;y]",
        "$a(%)", "[x\n%\n]", "[# %\n]",   "[x;#%\n]", "x[%]y", "\"$a(%)\"", "[x \\\n%]"};
    static constexpr std::string_view INSIDE[] = {
        "] ; y ; [", "]",       "[",    "}",   "{",        "\"",    ";",       "# z",
        ";# z\n",    "\\]",     "\\[",  "\\{", "\\}",      "\\\"",  "\\;",     "\\ ",
        "\\\\",      "\\\n  w", "\r\n", "$v",  "${v}",     "$a(i)", "$a(] ;)", "a b",
        "",          ")",       "(",    "$",   "\\x41\\n", "{a}b",  "\"a\"b",  "$a(\\))"};
    const auto around = [](std::string_view outer, std::string_view inner) {
        const size_t hole = outer.find('%');
        return std::string(outer.substr(0, hole)) + std::string(inner) +
               std::string(outer.substr(hole + 1));
    };
    std::vector<std::string> scripts;
    const auto add = [&](const std::string& value) {
        scripts.push_back("set_global_assignment -name X " + value +
                          "\nset_global_assignment -name Y z\n");
    };
    for (const std::string_view inside : INSIDE) {
        for (const std::string_view outer : AROUND) {
            add(around(outer, inside));
            for (const std::string_view middle : AROUND) add(around(outer, around(middle, inside)));
        }
    }
    return scripts;
}

class TclReaderAgreesWithTclsh : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing_support::have_command("tclsh"))
            GTEST_SKIP() << "tclsh is not installed (Debian package tcl): the kit's reading of Tcl "
                            "cannot be compared with tclsh's";
    }

    static void compare(const std::vector<std::string>& scripts) {
        const std::vector<Reading> expected = tclsh_readings(scripts);
        ASSERT_EQ(expected.size(), scripts.size());
        int refused = 0;
        int differences = 0;
        for (size_t i = 0; i < scripts.size(); ++i) {
            if (expected[i].end != "OK") ++refused;
            const Reading actual = kit_reading(scripts[i]);
            if (actual == expected[i]) continue;
            if (++differences > 20) continue;  // enough to see the fault
            ADD_FAILURE() << "script " << support::quote_text(scripts[i])
                          << "\n  tclsh: " << describe(expected[i])
                          << "\n  kit:   " << describe(actual);
        }
        EXPECT_EQ(differences, 0) << "of " << scripts.size() << " scripts";
        // Both kinds of script are among those compared.
        EXPECT_GT(refused, 0);
        EXPECT_LT(refused, static_cast<int>(scripts.size()));
    }

    static std::string describe(const Reading& r) {
        std::string out;
        for (const Words& words : r.commands) {
            out += "{";
            for (const std::string& w : words) out += " " + support::quote_path(w);
            out += " } ";
        }
        return out + support::quote_text(r.end);
    }
};

TEST_F(TclReaderAgreesWithTclsh, DelimiterSequences) { compare(delimiter_sequences()); }

TEST_F(TclReaderAgreesWithTclsh, Nestings) {
    std::vector<std::string> scripts = nestings();
    // The readings that once went wrong, as files with CRLF line ends too.
    for (const std::string_view value :
         {"[list {] ; set_global_assignment -name DEVICE 5CSEMA5F31C6 ; [}]",
          "[string trim \"] ; x\"]"}) {
        scripts.push_back("set_global_assignment -name PROJECT_OUTPUT_DIRECTORY " +
                          std::string(value) + "\nset_global_assignment -name FAMILY f\n");
        scripts.push_back("set_global_assignment -name PROJECT_OUTPUT_DIRECTORY " +
                          std::string(value) + "\r\nset_global_assignment -name FAMILY f\r\n");
    }
    compare(scripts);
}

}  // namespace
}  // namespace kit::qsf

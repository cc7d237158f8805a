#pragma once
// Diagnostics about places in files the user wrote, in the form that compilers write them and
// that editors and CI problem matchers read:
//
//   sw/linux/system_memory_map.yml:8:11: error: peripherals[0] (leds): base: must be a text
//       base: [0]
//             ^
//
// A place is a line and a column counted as a reader counts them: lines end at a line feed, a
// carriage return and line feed, or a lone carriage return; columns count characters (UTF-8
// code points), and a byte-order mark at the very start of the file is no character. The file
// name and the source line are text from the user, shown through the one quoting
// (quote.hpp), so that neither can forge a line of the message; the caret stands under the
// character as the quoted line shows it.
//
// A failure that carries diagnostics is a Located<Kind>: still the failure kind that the
// operation documents (a value failure, a wrong-type failure, ...), whose what() is its
// diagnostics' first lines, and which the programs print as diagnostics, source lines and
// carets included, instead of "kind: message".

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// A file's text as diagnostics quote it: its name as messages show it and its lines.
class SourceText {
  public:
    // `shown_name` is the file as messages name it (already quoted where needed).
    SourceText(std::string shown_name, std::string bytes);

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const std::string& bytes() const { return bytes_; }

    struct Position {
        int line = 0;  // from 1
        int column = 0;
    };
    // The line and column of the character at byte `offset` (the end of the text for an
    // offset past it). Logarithmic in the number of lines.
    [[nodiscard]] Position position(std::size_t offset) const;
    // Line `line` (from 1) without its line end; empty for a line the text does not have.
    [[nodiscard]] std::string_view line(int line) const;

  private:
    std::string name_;
    std::string bytes_;
    std::vector<std::size_t> starts_;  // of each line
};

// How bad a diagnostic is.
enum class Severity { error, warning };

struct Diagnostic {
    std::string file;  // as messages show it
    int line = 0;      // from 1; 0 when the place is not known
    int column = 0;
    Severity severity = Severity::error;
    std::string message;
    // The file's text, for the source line under the first line; none, no source line.
    std::shared_ptr<const SourceText> source;
};

// The most diagnostics that one failure shows; the rest are counted in one line.
inline constexpr std::size_t MAX_DIAGNOSTICS = 20;

// "<file>:<line>:<column>: error: <message>", then, `with_source`, the source line and a caret
// under the column when the source is known (no trailing line break). Without a place:
// "<file>: error: <message>".
[[nodiscard]] std::string render(const Diagnostic& diagnostic, bool with_source = true);

// The first MAX_DIAGNOSTICS of `diagnostics` rendered, one after the other, and then, when there
// are more (`dropped` more were found but not kept), "<file>: error: N more errors not shown"
// (of the first one's file).
[[nodiscard]] std::string render_all(const std::vector<Diagnostic>& diagnostics,
                                     bool with_source = true, std::size_t dropped = 0);

// What every failure with diagnostics has besides its kind.
class Diagnosed {
  public:
    // `dropped`: how many more were found and counted, but not kept.
    explicit Diagnosed(std::vector<Diagnostic> diagnostics, std::size_t dropped = 0)
        : diagnostics_(std::move(diagnostics)), dropped_(dropped) {}
    virtual ~Diagnosed() = default;
    Diagnosed(const Diagnosed&) = default;
    Diagnosed& operator=(const Diagnosed&) = default;

    [[nodiscard]] const std::vector<Diagnostic>& diagnostics() const { return diagnostics_; }
    [[nodiscard]] std::size_t dropped() const { return dropped_; }
    // As the programs print it: every diagnostic kept, with its source line, and the count of
    // the rest.
    [[nodiscard]] std::string printed() const { return render_all(diagnostics_, true, dropped_); }

  private:
    std::vector<Diagnostic> diagnostics_;
    std::size_t dropped_ = 0;
};

// A failure of kind `Kind` (a class of failures.hpp with a message constructor) whose message is
// its diagnostics rendered without their source lines (one line each); the programs print them
// with the source lines.
template <class Kind>
class Located : public Kind, public Diagnosed {
  public:
    explicit Located(std::vector<Diagnostic> diagnostics)
        : Kind(render_all(diagnostics, false)), Diagnosed(std::move(diagnostics)) {}
    explicit Located(Diagnostic diagnostic)
        : Located(std::vector<Diagnostic>{std::move(diagnostic)}) {}
};

}  // namespace support

#include "support/diagnostic.hpp"

#include <algorithm>

#include "support/quote.hpp"

namespace support {
namespace {

// The most characters of a source line shown; a longer line is shown around the column.
constexpr std::size_t SHOWN_CHARACTERS = 160;

bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The byte offset in `text` of its character number `n` (from 0), or text.size().
std::size_t offset_of_character(std::string_view text, std::size_t n) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_character(text[i]) && n-- == 0) return i;
    }
    return text.size();
}

std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), starts_character));
}

// `prefix` as it stands at the start of a line that quote_text() quotes: the opening quote and
// the escapes of its characters.
std::string quoted_prefix(std::string_view prefix) {
    // A control character after it forces the quotes; its escape and the closing quote go.
    std::string forced = quote_text(std::string(prefix) + '\x01');
    forced.resize(forced.size() - std::string_view("\\001\"").size());
    return forced;
}

// The source line and the caret under character `column` (from 1) of `line`.
std::string excerpt(std::string_view line, int column) {
    std::size_t at = column > 0 ? static_cast<std::size_t>(column - 1) : 0;
    const std::size_t total = characters(line);
    at = std::min(at, total);
    std::string lead, tail;
    if (total > SHOWN_CHARACTERS) {
        const std::size_t first = at > SHOWN_CHARACTERS / 2 ? at - SHOWN_CHARACTERS / 2 : 0;
        const std::size_t begin = offset_of_character(line, first);
        const std::size_t end = offset_of_character(line, first + SHOWN_CHARACTERS);
        if (first > 0) lead = "...";
        if (end < line.size()) tail = "...";
        line = line.substr(begin, end - begin);
        at -= first;
    }
    const std::string_view before = line.substr(0, offset_of_character(line, at));
    const std::string shown = quote_text(line);
    const std::string shown_before = shown == line ? std::string(before) : quoted_prefix(before);
    std::string caret(lead.size(), ' ');
    for (std::size_t i = 0; i < shown_before.size(); ++i) {
        if (starts_character(shown_before[i])) caret += shown_before[i] == '\t' ? '\t' : ' ';
    }
    return lead + shown + tail + "\n" + caret + "^";
}

}  // namespace

SourceText::SourceText(std::string shown_name, std::string bytes)
    : name_(std::move(shown_name)), bytes_(std::move(bytes)) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (bytes_[i] == '\n' ||
            (bytes_[i] == '\r' && (i + 1 >= bytes_.size() || bytes_[i + 1] != '\n')))
            starts_.push_back(i + 1);
    }
}

SourceText::Position SourceText::position(std::size_t offset) const {
    offset = std::min(offset, bytes_.size());
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const std::size_t index = static_cast<std::size_t>(next - starts_.begin()) - 1;
    std::size_t from = starts_[index];
    // A byte-order mark at the very start is no character of the first line.
    if (index == 0 && std::string_view(bytes_).substr(0, 3) == "\xEF\xBB\xBF" && offset >= 3)
        from = 3;
    const std::string_view before = std::string_view(bytes_).substr(from, offset - from);
    return {static_cast<int>(index) + 1, static_cast<int>(characters(before)) + 1};
}

std::string_view SourceText::line(int line) const {
    if (line < 1 || static_cast<std::size_t>(line) > starts_.size()) return {};
    const auto index = static_cast<std::size_t>(line - 1);
    std::size_t begin = starts_[index];
    if (index == 0 && std::string_view(bytes_).substr(0, 3) == "\xEF\xBB\xBF") begin = 3;
    std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
    std::string_view text = std::string_view(bytes_).substr(begin, std::max(end, begin) - begin);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

std::string render(const Diagnostic& d, bool with_source) {
    std::string out = d.file;
    if (d.line > 0) out += ":" + std::to_string(d.line) + ":" + std::to_string(d.column);
    out += d.severity == Severity::error ? ": error: " : ": warning: ";
    out += d.message;
    if (with_source && d.source && d.line > 0)
        out += "\n" + excerpt(d.source->line(d.line), d.column);
    return out;
}

std::string render_all(const std::vector<Diagnostic>& diagnostics, bool with_source,
                       std::size_t dropped) {
    std::string out;
    const std::size_t shown = std::min(diagnostics.size(), MAX_DIAGNOSTICS);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += '\n';
        out += render(diagnostics[i], with_source);
    }
    if (!diagnostics.empty() && diagnostics.size() + dropped > shown) {
        const std::size_t more = diagnostics.size() + dropped - shown;
        out += "\n" + diagnostics.front().file + ": error: " + std::to_string(more) + " more " +
               (more == 1 ? "error" : "errors") + " not shown";
    }
    return out;
}

}  // namespace support

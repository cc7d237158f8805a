// The diff of a content finding's files: whatever the bytes, every line it shows is one that
// quoting leaves alone (valid UTF-8, no control or invisible format character), it keeps its
// bounds, and where nothing needed quoting or was left out, applying it to the builtin file
// gives exactly the public one.
//
// Input: the bytes before the first 0xFF are the builtin side, the rest the public side. With a
// leading 0x00 the halves are files as they come; otherwise each byte is one line from a small
// set (some without a line break, some that need quoting), so that lines repeat.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "diff_fuzzing.hpp"
#include "sdk/cli/zel_sync/content_diff.hpp"
#include "support/quote.hpp"
#include "support/utf8.hpp"

namespace zs = sdk::cli::zel_sync::detail;

namespace {

std::string side(std::string_view raw, bool as_is) {
    if (as_is) return std::string(raw);
    static const char* const LINES[] = {"a\n", "b\n", "c\n", "", "a", "a\r\n", "\x1b\n", "\n"};
    std::string text;
    for (const unsigned char c : raw) text += LINES[c % 8];
    return text;
}

// `old` with the diff's hunks applied; each line of the files keeps its "\n".
std::string patched(std::string_view old, const std::vector<std::string_view>& diff) {
    std::vector<std::string> old_lines;
    for (size_t start = 0; start < old.size();) {
        const size_t nl = old.find('\n', start);
        const size_t end = nl == std::string_view::npos ? old.size() : nl + 1;
        old_lines.emplace_back(old.substr(start, end - start));
        start = end;
    }
    const std::string_view no_newline = "\\ No newline at end of file";
    std::string out;
    size_t at = 0, i = 2;
    while (i < diff.size()) {
        std::string_view h = diff[i++];
        if (h.substr(0, 4) != "@@ -") std::abort();
        h.remove_prefix(4);
        const size_t a_start = fuzz_support::range(h).first;
        if (a_start < at || a_start > old_lines.size()) std::abort();
        for (; at < a_start; ++at) out += old_lines[at];
        while (i < diff.size() && diff[i].substr(0, 2) != "@@") {
            const std::string_view body = diff[i++];
            if (body.empty()) std::abort();
            std::string line(body.substr(1));
            if (i < diff.size() && diff[i] == no_newline) {
                ++i;
            } else {
                line += '\n';
            }
            if (body[0] == ' ' || body[0] == '-') {
                if (at >= old_lines.size() || old_lines[at] != line) std::abort();
                ++at;
            }
            if (body[0] == ' ' || body[0] == '+') out += line;
            if (body[0] != ' ' && body[0] != '-' && body[0] != '+') std::abort();
        }
    }
    for (; at < old_lines.size(); ++at) out += old_lines[at];
    return out;
}

bool needs_no_quoting(std::string_view text) {
    for (const std::string_view line : fuzz_support::split_at_newline(text)) {
        if (support::quote_text(line) != line) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz_support::Sides in =
        fuzz_support::sides_of(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string a = side(in.builtin_side, in.as_is);
    const std::string b = side(in.public_side, in.as_is);
    const zs::ContentDiff d = zs::content_diff(a, b, "hdl/f3.sv");
    if (a == b) {
        if (!d.text.empty() || d.shown != zs::ContentDiff::Shown::diff) std::abort();
        return 0;
    }
    if (d.text.empty() || !support::is_valid_utf8(d.text)) std::abort();
    const std::vector<std::string_view> lines = fuzz_support::split_at_newline(d.text);
    for (const std::string_view line : lines) {
        if (support::quote_text(line) != line) std::abort();  // something raw got through
    }
    if (d.shown != zs::ContentDiff::Shown::diff) {
        if (lines.size() != 1 || d.lines_left_out != 0) std::abort();
        return 0;
    }
    if (lines.size() > zs::DIFF_LINES + (d.lines_left_out > 0 ? 1 : 0)) std::abort();
    if (d.text.size() > zs::DIFF_TEXT_BYTES + 64) std::abort();
    if (lines[0] != "--- builtin/hdl/f3.sv" || lines[1] != "+++ public/hdl/f3.sv") std::abort();
    if (d.lines_left_out > 0) {
        const std::string_view last = lines.back();
        if (last.substr(0, 1) != "(" || last.find(" of the diff left out)") == last.npos) {
            std::abort();
        }
        return 0;
    }
    if (needs_no_quoting(a) && needs_no_quoting(b) && patched(a, lines) != b) std::abort();
    return 0;
}

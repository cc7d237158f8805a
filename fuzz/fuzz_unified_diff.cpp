// Applying the diff to the builtin normalized text gives exactly the public one.
//
// Input: the bytes before the first 0xFF are the builtin side, the rest the public side. With a
// leading 0x00 the halves are descriptors as they come; otherwise each byte is one line from a
// small set, so that lines repeat and many edit scripts are equally short.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "diff_fuzzing.hpp"
#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/diff.hpp"
#include "support/text.hpp"
#include "support/utf8.hpp"

namespace {

std::string side(std::string_view raw, bool as_is) {
    if (as_is) return sdk::cli::zel_sync::normalize_ip_yml(support::decode_utf8_replace(raw));
    std::string text;
    for (const unsigned char c : raw) text += "l" + std::to_string(c % 6) + "\n";
    return text;
}

std::vector<std::string_view> apply_diff(const std::vector<std::string_view>& old_lines,
                                         const std::vector<std::string_view>& diff) {
    if (diff.size() < 3 || diff[0] != "--- builtin/ip.yml (normalized)" ||
        diff[1] != "+++ public/ip.yml (normalized)") {
        std::abort();
    }
    std::vector<std::string_view> out;
    size_t at = 0, i = 2;
    while (i < diff.size()) {
        std::string_view h = diff[i++];
        if (h.substr(0, 4) != "@@ -") std::abort();
        h.remove_prefix(4);
        const auto [a_start, a_count] = fuzz_support::range(h);
        if (h.substr(0, 2) != " +") std::abort();
        h.remove_prefix(2);
        const auto [b_start, b_count] = fuzz_support::range(h);
        if (h != " @@" || a_start < at || a_start > old_lines.size()) std::abort();
        out.insert(out.end(), old_lines.begin() + static_cast<long>(at),
                   old_lines.begin() + static_cast<long>(a_start));
        if (out.size() != b_start) std::abort();
        at = a_start;
        size_t seen_a = 0, seen_b = 0;
        while (i < diff.size() && diff[i].substr(0, 2) != "@@") {
            const std::string_view body = diff[i++];
            if (body.empty()) std::abort();
            const std::string_view line = body.substr(1);
            if (body[0] == ' ' || body[0] == '-') {
                if (at >= old_lines.size() || old_lines[at] != line) std::abort();
                ++at;
                ++seen_a;
            }
            if (body[0] == ' ' || body[0] == '+') {
                out.push_back(line);
                ++seen_b;
            }
            if (body[0] != ' ' && body[0] != '-' && body[0] != '+') std::abort();
        }
        if (seen_a != a_count || seen_b != b_count) std::abort();
    }
    out.insert(out.end(), old_lines.begin() + static_cast<long>(at), old_lines.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz_support::Sides in =
        fuzz_support::sides_of(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string a = side(in.builtin_side, in.as_is);
    const std::string b = side(in.public_side, in.as_is);
    const std::string d = sdk::cli::zel_sync::detail::unified_diff(a, b);
    if (a == b) {
        if (!d.empty()) std::abort();
        return 0;
    }
    // The diff text is split at "\n" only: its lines come from normalized texts.
    const std::vector<std::string_view> diff_lines = fuzz_support::split_at_newline(d);
    if (apply_diff(support::split_lines(a), diff_lines) != support::split_lines(b)) std::abort();
    return 0;
}

#pragma once
// The unified diff of two normalized descriptors, the detail of an ip-yml-content finding, and
// the line-list diff beneath it that the diff of a content finding's files uses as well.

#include <string>
#include <string_view>
#include <vector>

namespace sdk::cli::zel_sync::detail {

// Where a unified diff goes as it is produced, one line at a time, in order.
class DiffSink {
  public:
    // A label line ("--- <label>", "+++ <label>") or a hunk's range line ("@@ -1,2 +1 @@").
    virtual void header(std::string_view line) = 0;
    // A body line: its marker (' ' unchanged, '-' old side only, '+' new side only) and the
    // line, a view into the lists given.
    virtual void body(char marker, std::string_view line) = 0;

  protected:
    ~DiffSink() = default;
};

// The unified diff (one line of context) of the lines `a`, the old side, into the lines `b`,
// labelled `from_label` and `to_label`, into `sink`; nothing at all when the lists are equal.
// Lines are compared as they are, byte for byte.
void unified_diff(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
                  std::string_view from_label, std::string_view to_label, DiffSink& sink);

// Unified diff (one line of context) of two normalized descriptors, builtin as the old side,
// labelled "builtin/ip.yml (normalized)" and "public/ip.yml (normalized)", its lines joined by
// "\n" with no final one; empty when they are equal.
[[nodiscard]] std::string unified_diff(std::string_view builtin_normalized,
                                       std::string_view public_normalized);

}  // namespace sdk::cli::zel_sync::detail

#pragma once
// The YAML parser's error texts in the kit's words: what is wrong where the user looks, with a
// hint at the usual cause (an indentation that drifted, a key without its colon, a bracket or
// quote never closed). No text of the parser's own reaches the user: one without a rewording
// becomes a generic one, and the place says where.

#include <optional>
#include <string>
#include <string_view>

#include "kit/yaml/document.hpp"

namespace kit::yaml::diagnostics {

// The innermost flow collection ('[' or '{') still open where the parser stopped.
struct OpenFlow {
    char bracket = '[';
    Mark mark;
};

// libfyaml's `text` for an error at `at`; `end` is the place just after the input's last
// character, `open` the flow collection open there, if any.
[[nodiscard]] std::string in_our_words(std::string_view text, Mark at, Mark end,
                                       std::optional<OpenFlow> open);

}  // namespace kit::yaml::diagnostics

#pragma once
// The YAML 1.2 core schema, as the kit's files use it. A scalar's type follows from its tag
// when it has one (`!!str`, `!!int`, `!!float`, `!!bool`, `!!null`; `!` makes text), else from
// its content when it is plain: null (`~`, `null`, empty), a boolean (`true`, `false`, in lower,
// Capital or UPPER case), an integer (decimal, `0x` hex, `0o` octal, within 64 bits), a float
// (decimal with a point or exponent, `.inf`, `.nan`), or else text. A quoted or block scalar
// without a tag is text.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kit/yaml/document.hpp"

namespace kit::yaml {

// The core tag that the resolved tag `resolved` ("tag:yaml.org,2002:int", "!") names on a node
// of `kind` (`!` is text on a scalar and nothing more on a collection); std::nullopt for every
// other tag.
[[nodiscard]] std::optional<Node::Tag> core_tag(std::string_view resolved, Node::Kind kind);

// What a value of core tag `tag` is, for a message: "a text", "an integer", "a list", ...
[[nodiscard]] std::string held_by(Node::Tag tag);

// A scalar's value: null, a boolean, an integer, a float or text (a view of the node's text).
using CoreValue = std::variant<std::monostate, bool, std::int64_t, double, std::string_view>;

// The value of scalar `node` of `file`. A ParseError at the node for a number out of range and
// for a content that its tag cannot hold ("'12abc' is tagged !!int but is not an integer"),
// with its source line when `source`, the file's text (the root node's), is given.
[[nodiscard]] CoreValue core_value(const Node& node, const std::filesystem::path& file,
                                   std::shared_ptr<const support::SourceText> source = nullptr);

}  // namespace kit::yaml

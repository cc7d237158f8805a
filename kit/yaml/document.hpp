#pragma once
// The one YAML reader of the kit's files (project configuration, target configuration, memory
// map), on a conformant YAML 1.2 parser (libfyaml).
//
// What a kit YAML file is:
//   - UTF-8 of YAML's printable characters (characters.hpp): an ill-formed byte, a control
//     character, a byte-order mark anywhere but at the very start, in a comment or given by an
//     escape, is a parse failure at its place;
//   - at most one document: an empty file, or one with only comments, has none; a second
//     document is a parse failure at its start;
//   - every mapping key a scalar, and unique in its mapping, at every depth, as the core schema
//     reads keys (`16` and `0x10` are one key, and so are `~` and `null`); no merge keys
//     (`<<`): the keys are written out;
//   - tags of the core schema only (`!!str`, `!!int`, `!!float`, `!!bool`, `!!null`, `!!map`,
//     `!!seq`, and `!`), on a value that they can hold (core_schema.hpp);
//   - aliases are resolved (the nodes are shared, not copied), but a document whose values,
//     aliases expanded, number more than MAX_VALUES or hold more than MAX_EXPANDED_BYTES of text
//     is refused at the alias that crosses the limit, so an alias bomb costs neither time nor
//     memory, and neither does a reader that copies what it reads;
//   - nesting deeper than MAX_DEPTH is refused (nothing here recurses over the input);
//   - at most support::MAX_TEXT_FILE_BYTES bytes, read only from a regular file.
// Every violation, and everything that YAML 1.2 calls an error, is a ParseError at its place
// (lines end at LF, CRLF or a lone CR; columns count characters, a leading byte-order mark
// none), in the kit's words only: no text of the YAML parser reaches the user
// (diagnostics.hpp). A syntax error ends the reading: one diagnostic.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/diagnostic.hpp"
#include "support/failures.hpp"

namespace kit::yaml {

inline constexpr int MAX_DEPTH = 128;
inline constexpr std::size_t MAX_VALUES = 1'000'000;
inline constexpr std::size_t MAX_EXPANDED_BYTES = std::size_t{64} << 20;

struct Mark {
    int line = 0;  // from 1
    int column = 0;
};

// Malformed YAML: one diagnostic (support/diagnostic.hpp), "<file>:<line>:<column>: error:
// <problem>" with the source line and a caret under the column when the text is known, or
// "<file>: error: <problem>" when the problem has no position (line and column 0).
class ParseError : public support::ParseFailure, public support::Diagnosed {
  public:
    ParseError(std::filesystem::path file, int line, int column, const std::string& problem);
    // At `at` of the text `source` of `file`, with the source line.
    ParseError(std::shared_ptr<const support::SourceText> source, std::filesystem::path file,
               Mark at, const std::string& problem);

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }
    [[nodiscard]] int line() const { return line_; }
    [[nodiscard]] int column() const { return column_; }

  private:
    std::filesystem::path file_;
    int line_;
    int column_;
};

struct Node;
using NodePtr = std::shared_ptr<const Node>;

struct Node {
    enum class Kind { scalar, sequence, mapping };
    // An explicit tag of the core schema (`!` on a scalar is text); none when untagged.
    enum class Tag { none, text, integer, floating, boolean, null, mapping, sequence };
    struct Entry {
        std::string key;
        Mark key_mark;
        NodePtr value;
    };

    Kind kind = Kind::scalar;
    Mark mark;
    std::string text;    // a scalar's content
    bool plain = false;  // a scalar written without quotes and not as a block
    Tag tag = Tag::none;
    bool anchored = false;       // aliases may share it
    std::vector<NodePtr> items;  // a sequence's items
    std::vector<Entry> entries;  // a mapping's entries, in file order
    std::size_t weight = 1;      // this value and all below it, aliases expanded
    std::size_t bytes = 0;       // the text of its scalars and keys, aliases expanded
    // The document's text, on the root node only, for messages that quote a line of it.
    std::shared_ptr<const support::SourceText> source;

    [[nodiscard]] bool is_scalar() const { return kind == Kind::scalar; }
    [[nodiscard]] bool is_sequence() const { return kind == Kind::sequence; }
    [[nodiscard]] bool is_mapping() const { return kind == Kind::mapping; }
    // Tagged !!null, or an untagged plain "", "~", "null", "Null" or "NULL".
    [[nodiscard]] bool is_null() const;
    // The entry under `key` of a mapping, or nullptr.
    [[nodiscard]] const Entry* find(std::string_view key) const;
};

// "!!str", "!!int", ... ("" for Tag::none).
[[nodiscard]] std::string_view tag_name(Node::Tag tag);

// The document in `bytes` (read from `file`, named in messages), or nullptr when there is none.
[[nodiscard]] NodePtr parse(std::string_view bytes, const std::filesystem::path& file);

// The bytes of the kit YAML file `file`: support::read_regular_file's failures (`what` names
// the kind of file), a larger one than support::MAX_TEXT_FILE_BYTES among them. `opened`, when
// given, receives the status of the file as it was read.
[[nodiscard]] std::string read_file(const std::filesystem::path& file, std::string_view what = {},
                                    struct stat* opened = nullptr);

}  // namespace kit::yaml

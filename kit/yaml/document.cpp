/*
 * Connects the public reading interface to the builder and shapes its errors. read_file() fetches
 * the bytes under a size limit and parse() passes them to the builder; the two are separate, so
 * text from elsewhere can be parsed too. Failures carry the same problem both as rendered text and
 * as a structured diagnostic.
 */
#include "kit/yaml/document.hpp"

#include "kit/yaml/builder.hpp"
#include "kit/yaml/shown.hpp"
#include "support/files.hpp"

namespace fs = std::filesystem;

namespace kit::yaml {

namespace {

support::Diagnostic diagnostic(std::shared_ptr<const support::SourceText> source,
                               const fs::path& file, int line, int column,
                               const std::string& problem) {
    // Without a line a column means nothing, so it is reported as 0 too.
    return {shown_file(file),         line,    line > 0 ? column : 0,
            support::Severity::error, problem, std::move(source)};
}

}  // namespace

ParseError::ParseError(fs::path file, int line, int column, const std::string& problem)
    : ParseError(nullptr, std::move(file), Mark{line, column}, problem) {}

// Both bases are built before the members, and each copies `file` and `source`; the path may be
// moved only afterwards, into file_.
ParseError::ParseError(std::shared_ptr<const support::SourceText> source, fs::path file, Mark at,
                       const std::string& problem)
    : support::ParseFailure(
          support::render(diagnostic(source, file, at.line, at.column, problem), false)),
      support::Diagnosed({diagnostic(source, file, at.line, at.column, problem)}),
      file_(std::move(file)),
      line_(at.line),
      column_(at.column) {}

// A tag outweighs the content: `!!str null` is not null. The spellings must stay the same as those
// of is_null_text() in core_schema.cpp, or the two would disagree.
bool Node::is_null() const {
    if (tag != Tag::none) return tag == Tag::null;
    return plain &&
           (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
}

const Node::Entry* Node::find(std::string_view key) const {
    for (const Entry& e : entries) {
        if (e.key == key) return &e;
    }
    return nullptr;
}

// core_tag() cuts the first two characters off these names, so each must keep its "!!".
std::string_view tag_name(Node::Tag tag) {
    switch (tag) {
        case Node::Tag::none:
            return "";
        case Node::Tag::text:
            return "!!str";
        case Node::Tag::integer:
            return "!!int";
        case Node::Tag::floating:
            return "!!float";
        case Node::Tag::boolean:
            return "!!bool";
        case Node::Tag::null:
            return "!!null";
        case Node::Tag::mapping:
            return "!!map";
        case Node::Tag::sequence:
            return "!!seq";
    }
    return "";
}

NodePtr parse(std::string_view bytes, const fs::path& file) { return detail::build(bytes, file); }

std::string read_file(const fs::path& file, std::string_view what, struct stat* opened) {
    return support::read_regular_file(
        file, what, {support::MAX_TEXT_FILE_BYTES, "a YAML file of the kit"}, opened);
}

}  // namespace kit::yaml

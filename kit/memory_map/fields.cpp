#include "kit/memory_map/fields.hpp"

#include <algorithm>

#include "support/path_text.hpp"

namespace kit::memory_map::detail {

int line_of(const yaml::Node& node, int fallback) {
    return node.mark.line > 0 ? node.mark.line : fallback;
}

Fields::Fields(const std::string& file, const yaml::Node& node, std::string label, int line,
               std::initializer_list<std::string_view> known)
    : file_(file), node_(node), label_(std::move(label)), line_(line) {
    if (!node.is_mapping()) fail(line_, "", "must be a mapping of fields");
    for (const yaml::Node::Entry& e : node.entries) {
        if (std::find(known.begin(), known.end(), e.key) == known.end())
            fail(e.key_mark.line > 0 ? e.key_mark.line : line_, e.key, "unknown field");
    }
}

void Fields::fail(int line, std::string_view field, const std::string& problem) const {
    std::string where = support::path_text(file_) + ":" + std::to_string(line) + ": " + label_;
    if (!field.empty()) where += ": " + std::string(field);
    throw MapError(where + ": " + problem);
}

const yaml::Node* Fields::value(std::string_view field) const {
    const yaml::Node::Entry* e = node_.find(field);
    return e ? e->value.get() : nullptr;
}

int Fields::line(std::string_view field) const {
    const yaml::Node* v = value(field);
    return v ? line_of(*v, line_) : line_;
}

bool Fields::has(std::string_view field) const {
    const yaml::Node* v = value(field);
    return v && !v->is_null();
}

std::string Fields::text(std::string_view field, std::optional<std::string> fallback) const {
    const yaml::Node* v = value(field);
    if (!v || v->is_null()) {
        if (fallback) return *fallback;
        fail(line_, field, "missing field");
    }
    if (!v->is_scalar() || v->text.empty()) fail(field, "must be a non-empty text");
    return v->text;
}

std::uint64_t Fields::size(std::string_view field) const {
    const std::string t = text(field);
    const auto v = parse_size(t);
    if (!v)
        fail(field, "'" + t + "' is not an address (decimal, 0x hex, or with a K/M/G/T suffix)");
    return *v;
}

std::vector<std::pair<std::string, int>> Fields::text_list(std::string_view field) const {
    const yaml::Node* v = value(field);
    if (!v || !v->is_sequence() || v->items.empty())
        fail(field, "must be a non-empty list of names");
    std::vector<std::pair<std::string, int>> out;
    for (const yaml::NodePtr& item : v->items) {
        if (!item->is_scalar()) fail(line_of(*item, line_), field, "must be a list of names");
        out.emplace_back(item->text, line_of(*item, line_));
    }
    return out;
}

}  // namespace kit::memory_map::detail

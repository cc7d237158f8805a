#include "kit/memory_map/fields.hpp"

#include <algorithm>

#include "kit/yaml/shown.hpp"
#include "support/quote.hpp"
#include "support/spelling.hpp"

namespace kit::memory_map::detail {

yaml::Mark mark_of(const yaml::Node& node, yaml::Mark fallback) {
    return node.mark.line > 0 ? node.mark : fallback;
}

void Problems::add(yaml::Mark at, const std::string& message) {
    if (found.size() >= support::MAX_DIAGNOSTICS) {
        ++dropped;
        return;
    }
    found.push_back({file, at.line, at.column, support::Severity::error, message, source});
}

Fields::Fields(Problems& problems, const yaml::Node& node, std::string label, yaml::Mark at,
               std::initializer_list<std::string_view> known)
    : problems_(problems), node_(node), label_(std::move(label)), mark_(at) {
    if (!node.is_mapping()) fail(mark_, "", "must be a mapping of fields");
    for (const yaml::Node::Entry& e : node.entries) {
        if (std::find(known.begin(), known.end(), e.key) != known.end()) continue;
        const auto meant = support::near_miss(e.key, known);
        report(e.key_mark.line > 0 ? e.key_mark : mark_, e.key,
               meant ? "unknown field; did you mean '" + *meant + "'?" : "unknown field");
    }
}

void Fields::report(yaml::Mark at, std::string_view field, const std::string& problem) const {
    std::string where = label_;
    if (!field.empty()) where += ": " + support::quote_path(field);
    problems_.add(at, where + ": " + support::quote_text(problem));
}

void Fields::fail(yaml::Mark at, std::string_view field, const std::string& problem) const {
    report(at, field, problem);
    throw Abandoned{};
}

const yaml::Node* Fields::value(std::string_view field) const {
    const yaml::Node::Entry* e = node_.find(field);
    return e ? e->value.get() : nullptr;
}

yaml::Mark Fields::mark(std::string_view field) const {
    const yaml::Node* v = value(field);
    return v ? mark_of(*v, mark_) : mark_;
}

bool Fields::has(std::string_view field) const {
    const yaml::Node* v = value(field);
    return v && !v->is_null();
}

std::string Fields::text(std::string_view field, std::optional<std::string> fallback) const {
    const yaml::Node* v = value(field);
    if (!v || v->is_null()) {
        if (fallback) return *fallback;
        fail(mark_, field, "missing field");
    }
    // The fallback covers only a missing or null field; any other value that is empty or no scalar
    // fails even when one is given.
    if (!v->is_scalar() || v->text.empty()) fail(field, "must be a non-empty text");
    return v->text;
}

std::uint64_t Fields::size(std::string_view field) const {
    // Called without a fallback, so a missing field is reported as missing and not as a bad
    // address.
    const std::string t = text(field);
    const auto v = parse_size(t);
    if (!v)
        fail(field, yaml::shown_text(t) +
                        " is not an address (decimal, 0x hex, or with a K/M/G/T suffix)");
    return *v;
}

std::vector<std::pair<std::string, yaml::Mark>> Fields::text_list(std::string_view field) const {
    const yaml::Node* v = value(field);
    if (!v || !v->is_sequence() || v->items.empty())
        fail(field, "must be a non-empty list of names");
    std::vector<std::pair<std::string, yaml::Mark>> out;
    for (const yaml::NodePtr& item : v->items) {
        // Points at the offending item, not at the start of the list.
        if (!item->is_scalar()) fail(mark_of(*item, mark_), field, "must be a list of names");
        out.emplace_back(item->text, mark_of(*item, mark_));
    }
    return out;
}

}  // namespace kit::memory_map::detail

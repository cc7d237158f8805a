#include "kit/project_config/project_config.hpp"

#include "kit/yaml/core_schema.hpp"
#include "kit/yaml/document.hpp"
#include "support/failures.hpp"
#include "support/files.hpp"
#include "support/path_text.hpp"

namespace fs = std::filesystem;

namespace kit::project_config {
namespace {

// Converts the document tree into values; aliased nodes become copies.
Value convert(const yaml::Node& node, const fs::path& file) {
    switch (node.kind) {
        case yaml::Node::Kind::scalar:
            return std::visit(
                [](const auto& v) -> Value {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::monostate>)
                        return Value();
                    else
                        return Value(v);
                },
                yaml::core_value(node, file));
        case yaml::Node::Kind::sequence: {
            List list;
            list.reserve(node.items.size());
            for (const yaml::NodePtr& item : node.items) list.push_back(convert(*item, file));
            return list;
        }
        case yaml::Node::Kind::mapping: {
            Mapping map;
            for (const yaml::Node::Entry& e : node.entries) map.set(e.key, convert(*e.value, file));
            return map;
        }
    }
    return Value();
}

}  // namespace

std::optional<fs::path> find_project_file(const fs::path& start) {
    fs::path dir = support::absolute_lexical(start);
    while (true) {
        fs::path candidate = dir / PROJECT_FILE;
        if (support::is_regular_file(candidate)) return candidate;
        if (dir == dir.root_path()) return std::nullopt;
        dir = dir.parent_path();
    }
}

Mapping read_config_file(const fs::path& file) {
    return parse_config_text(yaml::read_file(file), file);
}

Mapping parse_config_text(std::string_view text, const fs::path& file) {
    const yaml::NodePtr root = yaml::parse(text, file);
    if (!root || root->is_null()) return {};
    if (!root->is_mapping())
        throw ParseError(file, root->mark.line, root->mark.column,
                         "the top level must be a mapping of settings");
    return convert(*root, file).as_mapping();
}

Mapping merge(const Mapping& base, const Mapping& overlay) {
    Mapping out = base;
    for (const auto& [key, value] : overlay) {
        const Value* under = out.find(key);
        if (under != nullptr && under->is_mapping() && value.is_mapping()) {
            out.set(key, merge(under->as_mapping(), value.as_mapping()));
        } else {
            out.set(key, value);
        }
    }
    return out;
}

ProjectConfig load_project_config() { return load_project_config(fs::current_path()); }

Loader loader() {
    return {[] { return std::make_shared<const ProjectConfig>(load_project_config()); }};
}

ProjectConfig load_project_config(const fs::path& start) {
    const std::optional<fs::path> file = find_project_file(start);
    if (!file) {
        throw support::FileNotFound("no " + std::string(PROJECT_FILE) + " in " +
                                    support::path_text(support::absolute_lexical(start)) +
                                    " or any directory above it");
    }
    const fs::path root = file->parent_path();
    Mapping values = read_config_file(*file);
    const Value* pointer = values.find(TARGET_POINTER_KEY);
    if (pointer == nullptr || pointer->is_null()) return ProjectConfig(root, std::move(values));
    if (!pointer->is_text()) {
        throw support::WrongType(std::string(TARGET_POINTER_KEY) + " in " +
                                 support::path_text(*file) + " must be a text (a path), got a " +
                                 std::string(kind_name(pointer->kind())));
    }
    const fs::path target = support::normalize_lexical(root / fs::path(pointer->as_text()));
    Mapping target_values;
    try {
        target_values = read_config_file(target);
    } catch (const support::FileNotFound&) {
        throw support::FileNotFound("target configuration " + support::path_text(target) + " (" +
                                    std::string(TARGET_POINTER_KEY) + " in " +
                                    support::path_text(*file) + ") does not exist");
    }
    Mapping merged = merge(target_values, values);
    return ProjectConfig(root, std::move(merged), target);
}

}  // namespace kit::project_config

#include "kit/project_config/project_config.hpp"

#include <unordered_map>

#include "kit/project_config/trust.hpp"
#include "kit/yaml/core_schema.hpp"
#include "kit/yaml/document.hpp"
#include "kit/yaml/shown.hpp"
#include "support/failures.hpp"
#include "support/files.hpp"
#include "support/path_text.hpp"

namespace fs = std::filesystem;

namespace kit::project_config {
namespace {

// Turns the document tree into values, each at its place. An aliased node is converted once
// and shared by every alias of it.
class Converter {
  public:
    Converter(const fs::path& file, std::shared_ptr<const support::SourceText> source)
        : file_(file),
          file_text_(std::make_shared<const std::string>(yaml::shown_file(file))),
          source_(std::move(source)) {}

    Value value(const yaml::Node& node) {
        if (node.anchored) {
            if (const auto it = shared_.find(&node); it != shared_.end()) return it->second;
        }
        Value v = fresh(node).written_at(place(node.mark));
        if (node.anchored) shared_.emplace(&node, v);
        return v;
    }

  private:
    Place place(yaml::Mark m) const { return {file_text_, m.line, m.column, source_}; }

    Value fresh(const yaml::Node& node) {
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
                    yaml::core_value(node, file_, source_));
            case yaml::Node::Kind::sequence: {
                List list;
                list.reserve(node.items.size());
                for (const yaml::NodePtr& item : node.items) list.push_back(value(*item));
                return list;
            }
            case yaml::Node::Kind::mapping: {
                Mapping map;
                for (const yaml::Node::Entry& e : node.entries)
                    map.set(e.key, value(*e.value), place(e.key_mark));
                return map;
            }
        }
        return Value();
    }

    const fs::path& file_;
    std::shared_ptr<const std::string> file_text_;
    std::shared_ptr<const support::SourceText> source_;
    std::unordered_map<const yaml::Node*, Value> shared_;
};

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
    struct stat opened {};
    const std::string text = yaml::read_file(file, {}, &opened);
    require_trusted(file, opened);
    return parse_config_text(text, file);
}

Mapping parse_config_text(std::string_view text, const fs::path& file) {
    const yaml::NodePtr root = yaml::parse(text, file);
    if (!root || root->is_null()) return {};
    if (!root->is_mapping())
        throw ParseError(root->source, file, root->mark,
                         "the top level must be a mapping of settings");
    return Converter(file, root->source).value(*root).as_mapping();
}

Mapping merge(const Mapping& base, const Mapping& overlay) {
    Mapping out = base;
    for (const auto& [key, value] : overlay) {
        const Value* under = out.find(key);
        if (under != nullptr && under->is_mapping() && value.is_mapping()) {
            out.set(key,
                    Value(merge(under->as_mapping(), value.as_mapping())).written_at(value.place()),
                    overlay.key_place(key));
        } else {
            out.set(key, value, overlay.key_place(key));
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
                                    yaml::shown_file(support::absolute_lexical(start)) +
                                    " or any directory above it");
    }
    const fs::path root = file->parent_path();
    Mapping values = read_config_file(*file);
    warn_near_misses(values, {TARGET_POINTER_KEY});
    const Value* pointer = values.find(TARGET_POINTER_KEY);
    if (pointer == nullptr || pointer->is_null()) return ProjectConfig(root, std::move(values));
    if (!pointer->is_text()) {
        fail_at<support::WrongType>(pointer->place(), "'" + std::string(TARGET_POINTER_KEY) +
                                                          "' must be a text (a path), not " +
                                                          a_kind(pointer->kind()));
    }
    const fs::path target = support::normalize_lexical(root / fs::path(pointer->as_text()));
    Mapping target_values;
    try {
        target_values = read_config_file(target);
    } catch (const support::FileNotFound&) {
        throw support::FileNotFound("target configuration " + yaml::shown_file(target) + " (" +
                                    std::string(TARGET_POINTER_KEY) + " in " +
                                    yaml::shown_file(*file) + ") does not exist");
    }
    Mapping merged = merge(target_values, values);
    return ProjectConfig(root, std::move(merged), target);
}

}  // namespace kit::project_config

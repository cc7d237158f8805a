#include "kit/project_config/project_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <unordered_map>

#include "kit/project_config/trust.hpp"
#include "kit/yaml/core_schema.hpp"
#include "kit/yaml/document.hpp"
#include "kit/yaml/shown.hpp"
#include "support/beneath.hpp"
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
        // The lookup goes by node address, which stays valid because parse_config_text() keeps the
        // tree until the conversion ends. A shared value has the place of the anchored node, not
        // that of the alias.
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
        // Any entry of the name counts: one that is no regular file is refused when it is read,
        // never passed over for a project.yml further up.
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) return candidate;
        if (dir == dir.root_path()) return std::nullopt;
        dir = dir.parent_path();
    }
}

Mapping read_config_file(const fs::path& file) {
    struct stat opened {};
    const std::string text = yaml::read_file(file, {}, &opened);
    require_trusted(file, opened, file.parent_path());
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

// With base {a: {x: 1, y: 2}, b: 3} and overlay {a: {y: 5}, b: null} the result is {a: {x: 1, y:
// 5}, b: null}.
Mapping merge(const Mapping& base, const Mapping& overlay) {
    Mapping out = base;
    for (const auto& [key, value] : overlay) {
        // Points into out, so the merged value has to be complete before out.set() changes that
        // entry.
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
    // Nothing is read until the function is called; each call then loads afresh from the working
    // directory of that moment.
    return {[] { return std::make_shared<const ProjectConfig>(load_project_config()); }};
}

ProjectConfig load_project_config(const fs::path& start) {
    const std::optional<fs::path> file = find_project_file(start);
    if (!file) {
        throw support::FileNotFound("no " + std::string(PROJECT_FILE) + " in " +
                                    yaml::shown_file(support::absolute_lexical(start)) +
                                    " or any directory above it");
    }
    const ProjectRoot root(file->parent_path());
    Mapping values = root.read(std::string(PROJECT_FILE), {}, {}, "the project configuration");
    warn_near_misses(values, {TARGET_POINTER_KEY});
    const Value* pointer = values.find(TARGET_POINTER_KEY);
    if (pointer == nullptr || pointer->is_null())
        return ProjectConfig(root.path(), std::move(values));
    if (!pointer->is_text()) {
        fail_at<support::WrongType>(pointer->place(), "'" + std::string(TARGET_POINTER_KEY) +
                                                          "' must be a text (a path), not " +
                                                          a_kind(pointer->kind()));
    }
    const fs::path target = support::absolute_lexical(root.path() / fs::path(pointer->as_text()));
    const std::optional<std::string> rel = path_below(target, root.path());
    if (!rel) {
        refuse_outside_the_project(pointer->place(), TARGET_POINTER_KEY, "the target configuration",
                                   target, root.path(), false);
    }
    Mapping target_values;
    try {
        target_values =
            root.read(*rel, pointer->place(), TARGET_POINTER_KEY, "the target configuration");
    } catch (const support::FileNotFound&) {
        throw support::FileNotFound("target configuration " + yaml::shown_file(target) + " (" +
                                    std::string(TARGET_POINTER_KEY) + " in " +
                                    yaml::shown_file(*file) + ") does not exist");
    }
    Mapping merged = merge(target_values, values);
    return ProjectConfig(root.path(), std::move(merged), target);
}

std::optional<std::string> path_below(const fs::path& path, const fs::path& root) {
    const fs::path p = support::absolute_lexical(path);
    const fs::path r = support::absolute_lexical(root);
    auto ip = p.begin();
    for (auto ir = r.begin(); ir != r.end(); ++ir, ++ip) {
        if (ip == p.end() || *ip != *ir) return std::nullopt;
    }
    fs::path rest;
    for (; ip != p.end(); ++ip) rest /= *ip;
    return rest.empty() ? std::string() : support::path_text(rest);
}

void refuse_outside_the_project(const Place& place, std::string_view key, std::string_view what,
                                const fs::path& path, const fs::path& root, bool through_link) {
    const std::string named =
        key.empty() ? std::string(what) + " " + yaml::shown_file(path)
                    : "'" + std::string(key) + "' names " + yaml::shown_file(path) + ", which";
    fail_at<support::ValueError>(
        place,
        named +
            (through_link ? " leads out of the project root " : " lies outside the project root ") +
            yaml::shown_file(root) + (through_link ? " through a symbolic link" : "") + " (" +
            std::string(what) + " must lie in the project)");
}

ProjectRoot::ProjectRoot(const fs::path& root)
    : path_(support::absolute_lexical(root)),
      fd_(::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_.valid())
        support::throw_os_error(errno, "cannot open the project root " + yaml::shown_file(path_));
}

support::Fd ProjectRoot::open(const std::string& rel, int flags, const Place& place,
                              std::string_view key, std::string_view what) const {
    support::Fd fd = support::open_beneath(fd_.get(), rel, flags);
    if (!fd.valid() && errno == EXDEV)
        refuse_outside_the_project(place, key, what, path_ / rel, path_, true);
    return fd;
}

Mapping ProjectRoot::read(const std::string& rel, const Place& place, std::string_view key,
                          std::string_view what) const {
    const fs::path file = path_ / rel;
    const std::string shown = yaml::shown_file(file);
    const support::Fd fd = open(rel, O_RDONLY | O_NONBLOCK | O_NOCTTY, place, key, what);
    if (!fd.valid()) {
        const int err = errno;
        // A name that is there but leads nowhere is no missing file: say what it is.
        struct stat st {};
        if (err == ENOENT && ::fstatat(fd_.get(), rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            support::throw_os_error(ENOENT, shown + " is a symbolic link that leads nowhere");
        support::throw_os_error(err, "cannot open " + shown);
    }
    struct stat opened {};
    const std::string text = support::read_regular_fd(
        fd.get(), shown, {support::MAX_TEXT_FILE_BYTES, "a YAML file of the kit"}, &opened);
    require_trusted(file, opened, path_);
    return parse_config_text(text, file);
}

}  // namespace kit::project_config

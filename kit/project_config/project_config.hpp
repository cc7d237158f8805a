#pragma once
// The project-configuration loader of the kit.
//
// Where it looks. The project configuration is the file `project.yml` in the project root. The
// loader looks for it in the start directory (the working directory by default) and then in
// each ancestor up to the file-system root; the nearest one wins, and the directory holding it
// is the project root. So every tool works from any directory inside a project.
//
// The target pointer. A project may keep the settings of its board or product in a separate
// target configuration and point to it with the top-level key `target_config`: a text, the path
// of a YAML file, taken relative to the project root when it is relative. The pointer is
// followed once (a `target_config` key inside the target file is ordinary data).
//
// The merge rule. The target file gives the base; the project's own keys are laid over it. Where
// both sides hold a mapping under the same key, the two mappings are merged the same way, key
// by key; any other value of the project (a text, a number, a list, a null) replaces the
// target's value whole. Keys keep the order of the target file, followed by the keys that only
// the project has. The pointer key itself stays in the result.
//
// File format. A kit YAML file (kit/yaml/document.hpp: one document, unique scalar keys, bounded
// size, depth and aliases, core-schema tags only), scalars typed by the core schema
// (kit/yaml/core_schema.hpp). The top level must be a mapping (an empty file is an empty
// mapping). Every value keeps its place in its file; aliased values are shared, not copied.
//
// Trust. A configuration file that someone else could have planted or swapped is not used: the
// file read and every directory and link on the way to it must be changeable only by the user
// running the program, root or the file's owner (trust.hpp). A checkout of another user in
// directories that only its owner may write is used.
//
// Files of the project. The project root is opened once, and project.yml and the target file
// are opened from its descriptor, never outside it (ProjectRoot below): a symbolic link that
// stays in the project is followed, a path or link that leads out of it is refused. The nearest
// entry named project.yml is the project's, whatever it is: one that is no regular file (a FIFO,
// a directory, a link that leads nowhere or out of the project) fails at once, naming it,
// instead of being passed over for a project.yml further up.
//
// Failures:
//   - no project.yml in the start directory or its ancestors, a target file that does not
//     exist, or a project.yml that is a symbolic link leading nowhere: support::FileNotFound;
//   - a file that cannot be read, or no regular file (a FIFO, a device, a directory):
//     std::system_error (an operating-system failure);
//   - a project.yml, or a target_config, that lies outside the project root or leads out of it
//     through a symbolic link: support::ValueError (refuse_outside_the_project(), at the key's
//     place);
//   - malformed YAML, duplicate keys, a top level that is no mapping, an integer out of range,
//     a file over the size limit:
//     ParseError, a failure of its own kind (no operating-system failure, no value failure), so
//     that callers that tolerate a missing configuration still report a broken one;
//   - a `target_config` that is not a text: support::WrongType, at its place;
//   - a file that is not to be trusted: support::UntrustedFile naming the file, its owner and why.
// A key close to target_config gets the warning of warn_near_misses() (keys.hpp).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kit/components.hpp"
#include "kit/project_config/keys.hpp"
#include "kit/project_config/value.hpp"
#include "kit/yaml/document.hpp"
#include "support/failures.hpp"
#include "support/fd.hpp"

namespace kit::project_config {

inline constexpr std::string_view PROJECT_FILE = "project.yml";

// Malformed configuration text: "<file>:<line>:<column>: <problem>".
using ParseError = yaml::ParseError;

// A resolved project configuration: the merged top-level mapping and where it came from.
class ProjectConfig {
  public:
    ProjectConfig(std::filesystem::path project_root, Mapping values,
                  std::optional<std::filesystem::path> target_file = std::nullopt)
        : root_(std::move(project_root)),
          values_(std::move(values)),
          target_(std::move(target_file)) {}

    // The directory that holds project.yml (absolute, lexically normalised).
    [[nodiscard]] const std::filesystem::path& project_root() const { return root_; }
    // The project.yml that was read.
    [[nodiscard]] std::filesystem::path project_file() const { return root_ / PROJECT_FILE; }
    // The target configuration that was merged in, if the project points to one.
    [[nodiscard]] const std::optional<std::filesystem::path>& target_file() const {
        return target_;
    }

    // The value of top-level key `key`, or std::nullopt ("absent") when it is missing.
    [[nodiscard]] std::optional<Value> get(std::string_view key) const { return values_.get(key); }
    [[nodiscard]] const Mapping& values() const { return values_; }

  private:
    std::filesystem::path root_;
    Mapping values_;
    std::optional<std::filesystem::path> target_;
};

// configured_memory_map() of keys.hpp for the resolved configuration.
[[nodiscard]] inline std::optional<std::string> configured_memory_map(const ProjectConfig& config) {
    return configured_memory_map(config.values());
}

// The nearest entry named project.yml (of any kind) at or above `start` (made absolute
// lexically), or std::nullopt.
[[nodiscard]] std::optional<std::filesystem::path> find_project_file(
    const std::filesystem::path& start);

// Finds, reads and resolves the project configuration, starting at the working directory.
[[nodiscard]] ProjectConfig load_project_config();
[[nodiscard]] ProjectConfig load_project_config(const std::filesystem::path& start);

// The directory of a project, opened once (O_PATH), from whose descriptor every file of the
// project is reached (support/beneath.hpp).
class ProjectRoot {
  public:
    // `root` made absolute lexically; "cannot open the project root <root>" (an operating-system
    // failure) when it cannot be opened.
    explicit ProjectRoot(const std::filesystem::path& root);

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] int fd() const { return fd_.get(); }

    // `rel` (relative, "/"-separated) opened beneath the root with `flags`: invalid, with errno
    // set, when it cannot be opened; the value failure of refuse_outside_the_project(place, key,
    // what, ...) when it leads out of the root.
    [[nodiscard]] support::Fd open(const std::string& rel, int flags, const Place& place,
                                   std::string_view key, std::string_view what) const;

    // The configuration file `rel`, read beneath the root (a regular file, non-blocking, at most
    // support::MAX_TEXT_FILE_BYTES), judged by require_trusted() and parsed. `place`, `key` and
    // `what` name who named it, for a refusal (empty: a file of the kit's own choosing).
    [[nodiscard]] Mapping read(const std::string& rel, const Place& place, std::string_view key,
                               std::string_view what) const;

  private:
    std::filesystem::path path_;
    support::Fd fd_;
};

// The path of `path` below `root` ("" for the root itself), both made absolute lexically; none
// when it does not lie there. No file is looked at.
[[nodiscard]] std::optional<std::string> path_below(const std::filesystem::path& path,
                                                    const std::filesystem::path& root);

// Refuses a file of the project that lies outside the project root `root`, or leads out of it
// `through_link`, with the value failure "'<key>' names <path>, which lies outside the project
// root <root> (<what> must lie in the project)", "... which leads out of the project root
// <root> through a symbolic link (...)", written at the key's `place` as compilers write it
// (fail_at); for a file of the kit's own choosing (`key` empty), "<what> <path> lies outside /
// leads out of ...". `what` is "the memory map", ...
[[noreturn]] void refuse_outside_the_project(const Place& place, std::string_view key,
                                             std::string_view what,
                                             const std::filesystem::path& path,
                                             const std::filesystem::path& root, bool through_link);

// Reads one YAML configuration file into a mapping (the parsing and typing rules above), judged
// as a file of the project rooted at its own directory.
[[nodiscard]] Mapping read_config_file(const std::filesystem::path& file);
// The same for `text`, as if it were the content of `file` (named in messages).
[[nodiscard]] Mapping parse_config_text(std::string_view text, const std::filesystem::path& file);

// `overlay` laid over `base` by the merge rule above.
[[nodiscard]] Mapping merge(const Mapping& base, const Mapping& overlay);

// The loader as a kit component:
//   kit::components::load<kit::project_config::Loader>().load_project_config()
// A loader returns the resolved configuration, or nullptr when it has none to give (only
// stand-ins do; the kit's loader fails instead).
using LoadFn = std::function<std::shared_ptr<const ProjectConfig>()>;
struct Loader {
    static constexpr std::string_view NAME = "project_config";
    LoadFn load_project_config;

    void require_members() const {
        components::require(load_project_config, "load_project_config", NAME);
    }
};

// This module's loader as the component (load_project_config() from the working directory).
[[nodiscard]] Loader loader();

// Provides loader() as the component of the program (idempotent). The kit also ships it as the
// plug-in `project_config.so` in the kit's package root (see plugin.cpp), which programs that
// do not link the loader find along the component search path.
void register_component();

}  // namespace kit::project_config

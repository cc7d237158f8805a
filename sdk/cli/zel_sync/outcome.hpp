#pragma once
// The outcome of one run of the command line: what `check` or `sync` found and did, or why it
// skipped or failed, whole before any of its report is printed. It is rendered either as the
// text report (text_report.hpp) or as one JSON document (json_report.hpp), never computed twice.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/content_diff.hpp"
#include "sdk/cli/zel_sync/trees.hpp"

namespace sdk::cli::zel_sync::detail {

// What one run of `check` or `sync` found and did.
struct Outcome {
    std::string command;  // "check" or "sync"
    bool dry_run = false;
    bool strict = false;
    int status = 0;
    // "ok", "drift", "nothing-to-do", "synced", "planned" (a dry run with work to do),
    // "skipped" or "failed".
    std::string result;
    std::optional<Resolved> resolved;  // none when looking for the trees failed
    // The two roots as reports show them (Root::shown()), once both were found and opened.
    std::string builtin_shown;
    std::string public_shown;
    // The SDK checkout the trees were looked for from; none when there is none (or looking
    // for it failed).
    std::optional<std::filesystem::path> sdk_root;
    std::optional<std::string> builtin_version;
    std::optional<std::string> public_version;
    std::vector<Drift> findings;
    // With check --diff: how each finding's files differ, by the finding's index (none for a
    // finding that is not about content); empty without --diff.
    std::vector<std::optional<ContentDiff>> diffs;
    std::vector<Action> actions;
    std::vector<std::string> warnings;
    // What ended the run: its kind as diagnostics name it (support::failure_kind) and its
    // message.
    struct Failure {
        std::string kind;
        std::string message;
    };
    std::optional<Failure> failure;
};

}  // namespace sdk::cli::zel_sync::detail

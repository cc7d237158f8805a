#pragma once
// The report of one run of the command line as one JSON document (`--format=json`), for CI
// jobs and dashboards that would otherwise parse the text report. Its layout is the JSON
// Schema sdk/cli/zel_sync-report.schema.json, which changes with it (the tests check every
// document they produce against it).
//
// The document is printable ASCII alone: every other character is written as a \u escape, so
// nothing from a file name can reach a terminal as a control sequence. Names from the file
// system are kept losslessly: a text that is not UTF-8 is given as its UTF-8 reading (each
// undecodable sequence as U+FFFD) under its key, and as its exact bytes in base64 under the key
// with "_base64" appended, which is there only then.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/content_diff.hpp"
#include "sdk/cli/zel_sync/trees.hpp"

namespace sdk::cli::zel_sync::detail {

// The version of the document's layout; it grows when a key changes meaning or goes away (a
// key added leaves it as it is).
inline constexpr int JSON_SCHEMA_VERSION = 1;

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

// The document, without a final line break.
[[nodiscard]] std::string json_report(const Outcome& outcome);

// "AAECAw==": `bytes` in base64 (the standard alphabet, padded).
[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace sdk::cli::zel_sync::detail

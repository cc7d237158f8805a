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

#include <string>
#include <string_view>

#include "sdk/cli/zel_sync/outcome.hpp"

namespace sdk::cli::zel_sync::detail {

// The version of the document's layout; it grows when a key changes meaning or goes away (a
// key added leaves it as it is).
inline constexpr int JSON_SCHEMA_VERSION = 1;

// The document, without a final line break.
[[nodiscard]] std::string json_report(const Outcome& outcome);

// "AAECAw==": `bytes` in base64 (the standard alphabet, padded).
[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace sdk::cli::zel_sync::detail

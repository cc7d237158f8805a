#pragma once
// The report of one run of the command line as text on standard output: the skip line, the OK
// line or the DRIFT report of `check` (with each content finding's diff under `--diff`), the
// action log of `sync`. The same outcome gives the JSON document (json_report.hpp).

#include "sdk/cli/zel_sync/outcome.hpp"

namespace sdk::cli::zel_sync::detail {

// Prints the report of `outcome`, a run that did not fail, one message per write.
void print_text_report(const Outcome& outcome);

}  // namespace sdk::cli::zel_sync::detail

// The zel_sync command line: check and sync.
#include <unistd.h>

#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "kit/process.hpp"
#include "kit/sdk_root.hpp"
#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync/compare.hpp"
#include "sdk/cli/zel_sync/content_diff.hpp"
#include "sdk/cli/zel_sync/interrupt.hpp"
#include "sdk/cli/zel_sync/json_report.hpp"
#include "sdk/cli/zel_sync/progress.hpp"
#include "sdk/cli/zel_sync/reader.hpp"
#include "sdk/cli/zel_sync/sync.hpp"
#include "sdk/cli/zel_sync/text_report.hpp"
#include "sdk/cli/zel_sync/trees.hpp"
#include "sdk/cli/zel_sync/warnings.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"
#include "support/quote.hpp"
#include "support/spelling.hpp"
#include "support/version.hpp"

namespace fs = std::filesystem;
namespace su = support;

namespace sdk::cli::zel_sync {
namespace {

constexpr std::string_view PROGRAM = "zel_sync";
constexpr std::string_view DESCRIPTION = "ZEL builtin ⇄ public drift gate / sync (CVT-P3.1216).";
constexpr std::string_view CHECK_HELP = "diff the shared set; exit 1 on drift";
constexpr std::string_view SYNC_HELP = "propagate builtin → public (canonical-edit: builtin)";
constexpr std::string_view DRY_RUN_HELP = "print actions without writing";
constexpr std::string_view STRICT_HELP =
    "status 3 for a skip (a tree not there), 4 for a failure of the tool";
constexpr std::string_view FORMAT_HELP = "the report as text (the default) or one JSON document";
constexpr std::string_view DIFF_HELP = "show how each text file that differs differs (a diff)";

constexpr std::string_view MAIN_USAGE = "usage: zel_sync [-h] {check,sync} ...";
constexpr std::string_view CHECK_USAGE =
    "usage: zel_sync check [-h] [--strict] [--format {text,json}] [--diff]";
constexpr std::string_view SYNC_USAGE =
    "usage: zel_sync sync [-h] [--dry-run] [--strict] [--format {text,json}]";

// The status of a skip under --strict: a CI job that needs both trees fails when one is absent.
constexpr int STRICT_SKIP_STATUS = 3;
// The status of a failure of the tool under --strict (an unreadable file, a refusal, a full
// disk), so that a CI job tells "fix the job" from drift (1), which says "fix the trees".
constexpr int STRICT_FAILURE_STATUS = 4;

struct Command {
    std::string cmd;
    bool dry_run = false;
    bool strict = false;
    bool json = false;
    bool diff = false;  // check only
};

// What the parser decided: a command to run, or the status to end with at once (help or a
// rejected command line, already reported).
using Parsed = std::variant<Command, int>;

std::string main_help() {
    std::string out;
    out.append(MAIN_USAGE).append("\n\n").append(DESCRIPTION).append("\n\n");
    out.append("commands:\n");
    out.append("  check       ").append(CHECK_HELP).append("\n");
    out.append("  sync        ").append(SYNC_HELP).append("\n\n");
    out.append("options:\n");
    out.append("  -h, --help  show this help message and exit\n");
    out.append("  --version   show program's version number and exit");
    return out;
}

// The help of a command; only sync has --dry-run.
std::string command_help(bool is_sync) {
    std::string out;
    out.append(is_sync ? SYNC_USAGE : CHECK_USAGE).append("\n\n");
    out.append(is_sync ? SYNC_HELP : CHECK_HELP).append("\n\n");
    out.append("options:\n");
    out.append("  -h, --help  show this help message and exit\n");
    if (is_sync) out.append("  --dry-run   ").append(DRY_RUN_HELP).append("\n");
    out.append("  --strict    ").append(STRICT_HELP).append("\n");
    out.append("  --format {text,json}\n              ").append(FORMAT_HELP);
    if (!is_sync) out.append("\n  --diff      ").append(DIFF_HELP);
    return out;
}

int reject(std::string_view usage, const std::string& message) {
    std::string out(usage);
    out.append("\n").append(PROGRAM).append(": error: ").append(message);
    su::print_error(out);
    return 2;
}

bool is_help(std::string_view arg) { return arg == "-h" || arg == "--help"; }

// Help and the version are answered where they stand, as the parser meets them: `--version
// check` shows the version, `check --version` is rejected (the commands have no such option).
Parsed parse(const std::vector<std::string>& args) {
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (is_help(arg)) {
            su::print(main_help());
            return 0;
        }
        if (arg == "--version") {
            su::print(std::string(PROGRAM) + " " + std::string(su::VERSION));
            return 0;
        }
        if (!arg.empty() && arg[0] == '-') {
            return reject(MAIN_USAGE, "unrecognized argument: " + su::quote_path(arg) +
                                          su::did_you_mean(arg, {"--help", "--version"}));
        }
        break;
    }
    if (i == args.size())
        return reject(MAIN_USAGE, "a command is required (choose from check, sync)");

    Command command{args[i]};
    if (command.cmd != "check" && command.cmd != "sync") {
        return reject(MAIN_USAGE, "invalid command: '" + su::quote_path(command.cmd) +
                                      "' (choose from check, sync)" +
                                      su::did_you_mean(command.cmd, {"check", "sync"}));
    }
    const bool is_sync = command.cmd == "sync";
    const std::string_view usage = is_sync ? SYNC_USAGE : CHECK_USAGE;
    for (++i; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (is_help(arg)) {
            su::print(command_help(is_sync));
            return 0;
        }
        if (is_sync && arg == "--dry-run") {
            command.dry_run = true;
            continue;
        }
        if (arg == "--strict") {
            command.strict = true;
            continue;
        }
        if (!is_sync && arg == "--diff") {
            command.diff = true;
            continue;
        }
        if (arg == "--format" || arg.starts_with("--format=")) {
            std::string value;
            if (arg != "--format") {
                value = arg.substr(std::string_view("--format=").size());
            } else if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
                value = args[++i];
            } else {
                return reject(usage, "argument --format: expected one argument");
            }
            if (value != "text" && value != "json") {
                return reject(usage, "argument --format: invalid choice: '" +
                                         su::quote_path(value) + "' (choose from text, json)" +
                                         su::did_you_mean(value, {"text", "json"}));
            }
            command.json = value == "json";
            continue;
        }
        std::vector<std::string_view> options{"--help", "--strict", "--format"};
        options.push_back(is_sync ? "--dry-run" : "--diff");
        return reject(usage, "unrecognized argument: " + su::quote_path(arg) +
                                 su::did_you_mean(arg, options));
    }
    return command;
}

// With check --diff, how the files of each content finding differ, by the finding's index.
std::vector<std::optional<detail::ContentDiff>> content_diffs(const detail::Trees& trees,
                                                              const std::vector<Drift>& drifts) {
    std::vector<std::optional<detail::ContentDiff>> diffs(drifts.size());
    detail::TreeReaders readers(trees.builtin, trees.public_);
    for (size_t i = 0; i < drifts.size(); ++i) {
        if (drifts[i].kind != DriftKind::content) continue;
        diffs[i] =
            detail::diff_tree_files(readers.builtin_side, readers.public_side, drifts[i].path);
    }
    return diffs;
}

// The actions a failed sync carried out before its failure, on standard error ahead of the
// failure's line: the public tree holds them (the first few, and how many more).
void print_done(const std::vector<Action>& done) {
    constexpr size_t SHOWN = 10;
    if (done.empty()) return;
    su::print_error("zel_sync: before the failure below, the sync carried out " +
                    std::to_string(done.size()) + (done.size() == 1 ? " action" : " actions") +
                    ", which the public tree keeps:");
    for (size_t i = 0; i < done.size() && i < SHOWN; ++i)
        su::print_error("zel_sync:   " + done[i].text);
    if (done.size() > SHOWN)
        su::print_error("zel_sync:   ... and " + std::to_string(done.size() - SHOWN) + " more");
}

// Where a run's warnings and progress go: collected for the JSON document, else on standard
// error as they are found, with the progress line on a terminal.
struct Sinks {
    std::vector<std::string>* warnings = nullptr;
    Progress* progress = nullptr;
};

// Everything a run finds and does, into `outcome`, before any of its report is printed (so a
// failure leaves no part of it on standard output); `done` gets the actions of a sync that
// fails midway.
void fill(detail::Outcome& outcome, const Command& command, const Sinks& sinks,
          std::vector<Action>& done) {
    outcome.resolved = detail::resolve();
    // Named for a CI job that shows paths relative to the repository it checked out; the
    // resolver finds the same checkout it found for the trees.
    outcome.sdk_root = kit::resolve_sdk_root();
    const detail::Resolved& resolved = *outcome.resolved;
    if (!resolved.found()) {
        outcome.result = "skipped";
        outcome.status = command.strict ? STRICT_SKIP_STATUS : 0;
        return;
    }
    // Each root is opened once, here; everything after works through these handles.
    const detail::Trees trees = detail::open_trees(*resolved.builtin.root, *resolved.public_.root);
    outcome.builtin_shown = trees.builtin.shown();
    outcome.public_shown = trees.public_.shown();
    if (command.cmd == "check") {
        outcome.findings =
            detail::compare_opened(trees, {.warnings = sinks.warnings, .progress = sinks.progress});
        if (command.diff) outcome.diffs = content_diffs(trees, outcome.findings);
        outcome.result = outcome.findings.empty() ? "ok" : "drift";
        outcome.status = outcome.findings.empty() ? 0 : 1;
    } else {
        outcome.actions = detail::sync_opened(
            trees,
            {.dry_run = command.dry_run, .warnings = sinks.warnings, .progress = sinks.progress},
            {.planned = {}, .done = &done});
        // A signal that came after the last step still ends the run (by it), report unprinted.
        detail::stop_if_interrupted();
        outcome.result = outcome.actions.empty() ? "nothing-to-do"
                         : command.dry_run       ? "planned"
                                                 : "synced";
    }
    // The text report shows the versions only with drift, and reads them only then.
    if (command.json || !outcome.findings.empty()) {
        outcome.builtin_version = detail::read_version(trees.builtin);
        outcome.public_version = detail::read_version(trees.public_);
    }
}

// The run of a parsed command: one outcome, rendered as text or as one JSON document. A JSON
// document is printed whatever the run ends in, its failure included (which then goes on to end
// the program as in the text form, with its diagnostic on standard error); standard error says
// the same in both forms: the reasons of a skip, the warnings, what a failed sync did, the
// diagnostic.
int run(const Command& command) {
    detail::Outcome outcome;
    outcome.command = command.cmd;
    outcome.dry_run = command.dry_run;
    outcome.strict = command.strict;
    // The progress line of a long run, on a terminal only, never in JSON mode; each stage
    // erases it as it ends.
    std::optional<detail::ProgressDisplay> progress;
    if (!command.json && detail::ProgressDisplay::wanted(STDERR_FILENO))
        progress.emplace(STDERR_FILENO);
    const Sinks sinks{command.json ? &outcome.warnings : nullptr, progress ? &*progress : nullptr};
    std::vector<Action> done;  // of a sync that fails midway: what the public tree took
    try {
        fill(outcome, command, sinks, done);
    } catch (const std::exception& e) {
        // An interrupt is no failure: the signal ends the run, and nothing more is said.
        if (!command.json) {
            print_done(done);
            throw;
        }
        detail::print_warnings(outcome.warnings);
        outcome.findings.clear();
        outcome.diffs.clear();
        outcome.actions = std::move(done);
        outcome.result = "failed";
        outcome.status = command.strict ? STRICT_FAILURE_STATUS : 1;
        outcome.failure = detail::Outcome::Failure{std::string(su::failure_kind(e)), e.what()};
        su::print(detail::json_report(outcome));
        throw;
    }
    const bool skipped = outcome.result == "skipped";
    if (!command.json) {
        // The skip line, then on standard error why each place tried held no tree.
        detail::print_text_report(outcome);
        if (skipped) detail::print_skip_reasons(*outcome.resolved);
        return outcome.status;
    }
    if (skipped) detail::print_skip_reasons(*outcome.resolved);
    detail::print_warnings(outcome.warnings);
    su::print(detail::json_report(outcome));
    return outcome.status;
}

}  // namespace

int main(std::optional<std::vector<std::string>> argv) {
    std::vector<std::string> args;
    if (argv) {
        args = std::move(*argv);
    } else if (const auto& recorded = kit::process::argv(); !recorded.empty()) {
        args.assign(recorded.begin() + 1, recorded.end());
    }
    const Parsed parsed = parse(args);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    // Ctrl-C or SIGTERM ends the run cleanly (interrupt.hpp): by the time the signal is passed
    // on, the run's progress line, temporary files and lock are gone.
    detail::InterruptHandling interrupts;
    const Command& command = std::get<Command>(parsed);
    try {
        return run(command);
    } catch (const detail::Interrupted& stop) {
        return interrupts.pass_on(stop);
    } catch (const std::exception& e) {
        // Without --strict a failure goes on to end the program with 1, as every program's does.
        if (!command.strict) throw;
        su::report_failure(PROGRAM, e);
        return STRICT_FAILURE_STATUS;
    }
}

}  // namespace sdk::cli::zel_sync

// The text report of one run of the command line.
#include "sdk/cli/zel_sync/text_report.hpp"

#include <optional>
#include <string>

#include "support/output.hpp"
#include "support/quote.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

namespace su = support;

// A version comes from a line of the descriptor, which a hostile change can fill with control
// characters: it is shown as a name is.
std::string version_text(const std::optional<std::string>& version) {
    return version ? su::quote_path(*version) : "None";
}

void print_check(const Outcome& outcome) {
    const std::string& b = outcome.builtin_shown;
    const std::string& p = outcome.public_shown;
    if (outcome.findings.empty()) {
        su::print("ZEL drift gate: OK — " + b + " and " + p +
                  " are content-identical (modulo the documented ip.yml exemptions).");
        return;
    }
    su::print("ZEL drift gate: DRIFT between\n  builtin: " + b + "\n  public:  " + p +
              "\n  (builtin v" + version_text(outcome.builtin_version) + ", public v" +
              version_text(outcome.public_version) + ")");
    for (size_t i = 0; i < outcome.findings.size(); ++i) {
        su::print("  " + to_string(outcome.findings[i]));
        // As the descriptor diff's lines, the diff's are not indented.
        if (i < outcome.diffs.size() && outcome.diffs[i] && !outcome.diffs[i]->text.empty())
            su::print(outcome.diffs[i]->text);
    }
    su::print("Refusing: reconcile via `zel_sync sync` (builtin is the canonical-edit side).");
}

void print_sync(const Outcome& outcome) {
    if (outcome.actions.empty()) {
        su::print("ZEL sync: nothing to do — trees already identical.");
        return;
    }
    const std::string tag = outcome.dry_run ? "[dry-run] " : "";
    for (const Action& action : outcome.actions) su::print("  " + tag + action.text);
    if (!outcome.dry_run) {
        su::print(
            "ZEL sync: builtin → public propagation complete. Review the cvr-zel diff and commit "
            "there (no auto-commit).");
    }
}

}  // namespace

void print_text_report(const Outcome& outcome) {
    if (outcome.result == "skipped") {
        su::print(outcome.resolved->skip_line());
    } else if (outcome.command == "check") {
        print_check(outcome);
    } else {
        print_sync(outcome);
    }
}

}  // namespace sdk::cli::zel_sync::detail

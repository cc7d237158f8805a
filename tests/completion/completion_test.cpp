// The bash completions of zel_sync and cvr: each file sourced in a bash without start-up files,
// its function (the one `complete -p <program>` names) called with COMP_WORDS, COMP_CWORD,
// COMP_LINE and COMP_POINT set as bash sets them on a Tab, and COMPREPLY read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.hpp"

namespace {

namespace fs = std::filesystem;

// $1 the file to load first (bash-completion's own, or nothing), $2 the completion file, $3 the
// program, $4 the index of the word being completed, then the words of the line. Prints
// COMPREPLY one word a line.
constexpr const char* DRIVER = R"(
if [[ -n $1 ]]; then source "$1" || exit 3; fi
source "$2" || exit 4
spec=$(complete -p "$3") || exit 5
[[ $spec == *" -F "* ]] || exit 6
fn=${spec#* -F }
fn=${fn%% *}
COMP_CWORD=$4
shift 4
COMP_WORDS=("$@")
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
COMPREPLY=(stale)
"$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" || exit 7
for word in "${COMPREPLY[@]}"; do printf '%s\n' "$word"; done
)";

// The full bash-completion, when it is installed: the files must work under it too.
constexpr const char* BASH_COMPLETION = "/usr/share/bash-completion/bash_completion";

// One Tab press and the exact answer expected. The first word is the program's name; an empty last
// word stands for a cursor after a space. An empty `reply` means that nothing may be offered.
struct Case {
    std::vector<std::string> words;  // the line, the word under the cursor last
    std::vector<std::string> reply;
};

// Starts a new bash for every call, so no function or variable of one case can reach the next.
// `words` must not be empty, since its first word names the program and its size gives the
// cursor's index.
std::vector<std::string> complete(const std::string& preload, const char* file,
                                  const std::vector<std::string>& words) {
    // With -c, the argument after the script becomes $0, here "bash", so `preload` lands in $1. An
    // empty `preload` is still passed, which keeps the later arguments in place. For "cvr",
    // "linux", "" the index in $4 is 2.
    std::vector<std::string> args{"--norc", "--noprofile", "-c",
                                  DRIVER,   "bash",        preload,
                                  file,     words.front(), std::to_string(words.size() - 1)};
    args.insert(args.end(), words.begin(), words.end());
    const testing_support::RunResult r = testing_support::run_program("/bin/bash", args);
    // The driver's exit codes 3 to 7 tell which step failed: 5, for one, when no completion is
    // registered for the program. The check does not end the function, so the reply is compared as
    // well.
    EXPECT_EQ(r.status, 0) << r.err;
    // A completion that succeeds must also be silent, since bash would show its messages in the
    // middle of the line being typed.
    EXPECT_EQ(r.err, "");
    std::vector<std::string> reply;
    std::istringstream lines(r.out);
    // No output gives an empty reply. A completion function that never sets COMPREPLY shows up as
    // the word "stale", which the driver puts there beforehand.
    for (std::string line; std::getline(lines, line);) reply.push_back(line);
    return reply;
}

void check(const char* file, const std::vector<Case>& cases) {
    std::vector<std::string> preloads{""};
    // Where the package is not installed, the second round is left out and the test still passes
    // on bare bash alone.
    if (fs::exists(BASH_COMPLETION)) preloads.emplace_back(BASH_COMPLETION);
    for (const std::string& preload : preloads) {
        SCOPED_TRACE(preload.empty() ? "bare bash" : "after " + preload);
        for (const Case& c : cases) {
            std::string line;
            for (const std::string& w : c.words) line += w + " ";
            // Every word brought a space after it and only one is cut, so an empty last word stays
            // visible: 'zel_sync sync '.
            SCOPED_TRACE("'" + line.substr(0, line.size() - 1) + "'");
            // Compares whole vectors, so the order of the offers counts, and so does a word
            // offered twice.
            EXPECT_EQ(complete(preload, file, c.words), c.reply);
        }
    }
}

// Options already on the line are not offered again, and -h and --help appear only once a dash is
// typed. After --help, --version or an unknown command nothing is offered. A --format before the
// command does not count: the commands are still offered.
TEST(BashCompletion, ZelSync) {
    // By default bash breaks words at "=", so `--format=` followed by a Tab arrives as "--format",
    // "=", "". The table holds that split form, the form with a space and the unsplit
    // "--format=json".
    check(ZEL_SYNC_COMPLETION,
          {
              {{"zel_sync", ""}, {"check", "sync"}},
              {{"zel_sync", "ch"}, {"check"}},
              {{"zel_sync", "s"}, {"sync"}},
              {{"zel_sync", "x"}, {}},
              {{"zel_sync", "-"}, {"-h", "--help", "--version"}},
              {{"zel_sync", "--v"}, {"--version"}},
              {{"zel_sync", "--d"}, {}},
              {{"zel_sync", "sync", ""}, {"--dry-run", "--strict", "--format"}},
              {{"zel_sync", "sync", "-"}, {"--dry-run", "--strict", "--format", "-h", "--help"}},
              {{"zel_sync", "sync", "--s"}, {"--strict"}},
              {{"zel_sync", "sync", "--v"}, {}},
              {{"zel_sync", "sync", "--dry-run", ""}, {"--strict", "--format"}},
              {{"zel_sync", "sync", "--dry-run", "-"}, {"--strict", "--format", "-h", "--help"}},
              {{"zel_sync", "sync", "--strict", "--dry-run", ""}, {"--format"}},
              {{"zel_sync", "sync", "--format", ""}, {"text", "json"}},
              {{"zel_sync", "sync", "--format", "j"}, {"json"}},
              {{"zel_sync", "check", "--format", "=", ""}, {"text", "json"}},
              {{"zel_sync", "check", "--format", "=", "t"}, {"text"}},
              {{"zel_sync", "check", "--format", "json", ""}, {"--strict", "--diff"}},
              {{"zel_sync", "check", "--format=json", "-"}, {"--strict", "--diff", "-h", "--help"}},
              {{"zel_sync", "--format", ""}, {"check", "sync"}},
              {{"zel_sync", "check", ""}, {"--strict", "--format", "--diff"}},
              {{"zel_sync", "check", "-"}, {"--strict", "--format", "--diff", "-h", "--help"}},
              {{"zel_sync", "check", "--strict", "-"}, {"--format", "--diff", "-h", "--help"}},
              {{"zel_sync", "check", "--d"}, {"--diff"}},
              {{"zel_sync", "check", "--diff", "-"}, {"--strict", "--format", "-h", "--help"}},
              {{"zel_sync", "sync", "--d"}, {"--dry-run"}},
              {{"zel_sync", "--help", ""}, {}},
              {{"zel_sync", "--version", "c"}, {}},
              {{"zel_sync", "bogus", ""}, {}},
          });
}

// The commands nest: "linux" is offered first, "mmap" only after it, and beyond "mmap" just the
// help options, once a dash is typed. --version is offered only at the top level, and an unknown
// first word such as "build" ends all offers.
TEST(BashCompletion, Cvr) {
    check(CVR_COMPLETION, {
                              {{"cvr", ""}, {"linux"}},
                              {{"cvr", "li"}, {"linux"}},
                              {{"cvr", "x"}, {}},
                              {{"cvr", "-"}, {"-h", "--help", "--version"}},
                              {{"cvr", "--v"}, {"--version"}},
                              {{"cvr", "linux", ""}, {"mmap"}},
                              {{"cvr", "linux", "m"}, {"mmap"}},
                              {{"cvr", "linux", "-"}, {"-h", "--help"}},
                              {{"cvr", "linux", "--v"}, {}},
                              {{"cvr", "linux", "mmap", ""}, {}},
                              {{"cvr", "linux", "mmap", "-"}, {"-h", "--help"}},
                              {{"cvr", "linux", "mmap", "extra", ""}, {}},
                              {{"cvr", "--version", ""}, {}},
                              {{"cvr", "linux", "--help", ""}, {}},
                              {{"cvr", "build", ""}, {}},
                          });
}

}  // namespace

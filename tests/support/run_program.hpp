#pragma once
// Runs a program as a user would and captures what it printed.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number when a signal ended it
    std::string out;  // standard output
    std::string err;  // standard error
};

// Where a program's standard output goes.
enum class Output {
    pipe,         // a pipe that the runner reads (RunResult::out)
    reader_gone,  // a pipe whose reading end was closed before the program started
    full,         // /dev/full, where every write fails with ENOSPC
    closed,       // nowhere: the program starts without descriptor 1
};

struct RunOptions {
    std::optional<std::filesystem::path> cwd;
    // Variables to set (value) or to remove (std::nullopt) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> env;
    std::string input;  // standard input
    // Run the program under this user and group id (needs root); used to see permission
    // failures in tests that run as root.
    std::optional<unsigned> uid;
    std::optional<unsigned> gid;
    // The supplementary groups of the run (needs root); the caller's when unset.
    std::optional<std::vector<unsigned>> groups;
    // The child's limit on the processes and threads of its user (RLIMIT_NPROC), set before it
    // takes `uid`; it binds only users other than root.
    std::optional<unsigned long> max_processes;
    // The child's limit on open descriptors (RLIMIT_NOFILE).
    std::optional<unsigned long> max_open_files;
    Output output = Output::pipe;
    // The width of run_on_terminal()'s terminal (TIOCSWINSZ), in columns.
    unsigned short terminal_columns = 80;
    // Called by run_on_terminal() each time more has reached the terminal, with the program's
    // process id and all that reached it so far: a test signals the program from here once it
    // shows where it is.
    std::function<void(int pid, const std::string& shown)> on_terminal_output;
};

// Options for a run in `cwd` with `env` on top of this process's environment.
[[nodiscard]] RunOptions in_dir(const std::filesystem::path& cwd,
                                std::map<std::string, std::optional<std::string>> env = {});

[[nodiscard]] RunResult run_program(const std::filesystem::path& program,
                                    const std::vector<std::string>& args,
                                    const RunOptions& options = {});

// Runs `program` in `cwd` with its standard input, output and error on a pseudo-terminal of
// `terminal_columns` columns (80 unless set) in raw mode (no "\r" added to line breaks: what it
// writes arrives byte for byte), or, with `output_on_terminal` false, standard output into a
// pipe and only standard input and error on the terminal. `out` is what reached the terminal, or
// standard output when that went to the pipe (`err` then holds what reached the terminal). None
// when no pseudo-terminal can be had.
[[nodiscard]] std::optional<RunResult> run_on_terminal(const std::filesystem::path& program,
                                                       const std::vector<std::string>& args,
                                                       const RunOptions& options,
                                                       bool output_on_terminal = true);

// True when `name` is found on PATH.
[[nodiscard]] bool have_command(const std::string& name);

}  // namespace testing_support

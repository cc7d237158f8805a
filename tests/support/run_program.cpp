/*
 * Starts programs as child processes for tests and gathers their output and exit status. Both
 * runners prepare argument, environment and directory data before forking, let exchange() read the
 * two output streams to their end, and only then reap the child with waitpid. run_program()
 * connects the child through three pipes and applies the requested limits and identity, while
 * run_on_terminal() puts it on a pseudo-terminal. Failures in the parent are thrown as
 * std::system_error; failures between fork and exec can only show as exit status 126 or 127.
 */
#include "tests/support/run_program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace testing_support {
namespace {

// Takes the reason from errno, so it must be called directly after the failing call. For the
// parent process only: thrown in a forked child, the exception would carry on the test in a second
// process.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// This process's environment with the options' changes, as "NAME=value" texts.
std::vector<std::string> child_environment(const RunOptions& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        // Splits at the first '=' only, so "A=b=c" gives the name A and the value "b=c".
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : options.env) {
        if (v)
            env[k] = *v;
        else
            env.erase(k);
    }
    std::vector<std::string> out;
    out.reserve(env.size());
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// Feeds `input` to the child and collects its two output streams until both are closed; `in_fd`
// is -1 when there is no input, and is closed here once written (or left for the caller to close
// when the child stops reading).
void exchange(int out_fd, int err_fd, int& in_fd, const std::string& input, RunResult& result,
              const std::function<void(const std::string&)>& on_read = {}) {
    size_t written = 0;
    bool out_open = true, err_open = true;
    char buf[65536];
    // The end of both streams ends the loop, not the child's exit: a background process that
    // inherited a stream keeps it open, and poll waits without a time limit.
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_fd, POLLIN, 0};
        if (err_open) fds[n++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        for (int i = 0; i < n; ++i) {
            // Any event counts, not just POLLIN: a closed writing end may show as POLLHUP alone,
            // and the read that follows returns 0 and ends the stream.
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                const ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A failed write means that the child no longer reads (EPIPE, as SIGPIPE is
                // ignored); the rest of the input is dropped and the run goes on.
                if (w < 0 || written == input.size()) {
                    ::close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
            // An error other than EINTR also ends the stream. A terminal needs this: on Linux,
            // reading its master side gives EIO, not 0, once the last user of the other side is
            // gone.
            if (r > 0) {
                sink.append(buf, static_cast<size_t>(r));
                if (on_read) on_read(sink);
            } else if (r == 0 || errno != EINTR) {
                (fds[i].fd == out_fd ? out_open : err_open) = false;
            }
        }
    }
}

}  // namespace

RunOptions in_dir(const std::filesystem::path& cwd,
                  std::map<std::string, std::optional<std::string>> env) {
    RunOptions options;
    options.cwd = cwd;
    options.env = std::move(env);
    return options;
}

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    ::signal(SIGPIPE, SIG_IGN);  // a child that closes its input early must not kill the test
    // Close-on-exec covers the original descriptors only; the copies that dup2 makes on 0, 1 and 2
    // lose the flag and stay open in the program.
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC) ||
        ::pipe2(in_pipe, O_CLOEXEC)) {
        fail("pipe2");
    }
    // Build everything the child needs before fork(): only async-signal-safe calls after it.
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv_s, which must neither grow nor go away before
    // execve. The closing null marks the end of the list.
    std::vector<char*> argv_p;
    argv_p.reserve(argv_s.size() + 1);
    for (auto& a : argv_s) argv_p.push_back(a.data());
    argv_p.push_back(nullptr);

    std::vector<std::string> env_s = child_environment(options);
    std::vector<char*> env_p;
    env_p.reserve(env_s.size() + 1);
    for (auto& e : env_s) env_p.push_back(e.data());
    env_p.push_back(nullptr);
    const std::string cwd = options.cwd ? options.cwd->string() : std::string();

    // The pipe whose reader is gone: its reading end closed before the program starts.
    int gone_pipe[2] = {-1, -1};
    if (options.output == Output::reader_gone) {
        if (::pipe2(gone_pipe, O_CLOEXEC) != 0) fail("pipe2");
        ::close(gone_pipe[0]);
    }
    // Converted here because building a vector allocates, which is not allowed between fork and
    // exec.
    const std::vector<gid_t> groups =
        options.groups ? std::vector<gid_t>(options.groups->begin(), options.groups->end())
                       : std::vector<gid_t>();
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (options.output == Output::reader_gone) ::dup2(gone_pipe[1], 1);
        if (options.output == Output::full) {
            const int full = ::open("/dev/full", O_WRONLY);
            if (full < 0 || ::dup2(full, 1) < 0) ::_exit(126);
        }
        if (options.output == Output::closed) ::close(1);
        // Nothing else of this process reaches the program (a descriptor that the test runner
        // left open would count against a limit the test sets).
        if (::close_range(3, ~0U, 0) != 0) {
            for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        }
        // The program starts as a shell starts it: this process ignores SIGPIPE, which an
        // exec would pass on, and which would hide a program that a closed pipe kills.
        ::signal(SIGPIPE, SIG_DFL);
        // Set-up failures end the child with 126, and a failed execve with 127, as shells report
        // them. The directory is entered before the user changes, so with the caller's rights.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (options.max_processes) {
            const rlimit limit{*options.max_processes, *options.max_processes};
            if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(126);
        }
        // The limit is one above the highest descriptor allowed: with 3, the program keeps 0, 1
        // and 2 but can open nothing more. Soft and hard limit are equal, so an ordinary user
        // cannot raise it again.
        if (options.max_open_files) {
            const rlimit limit{*options.max_open_files, *options.max_open_files};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
        }
        // The order matters: once setuid has given up root, setgroups and setgid would be refused.
        if (options.groups && ::setgroups(groups.size(), groups.data()) != 0) ::_exit(126);
        if (options.gid && ::setgid(*options.gid) != 0) ::_exit(126);
        if (options.uid && ::setuid(*options.uid) != 0) ::_exit(126);
        ::execve(argv_p[0], argv_p.data(), env_p.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (gone_pipe[1] >= 0) ::close(gone_pipe[1]);

    RunResult result;
    int in_fd = in_pipe[1];
    // Without input the pipe is closed at once, so the program reads end of file instead of
    // waiting.
    if (options.input.empty()) {
        ::close(in_fd);
        in_fd = -1;
    }
    exchange(out_pipe[0], err_pipe[0], in_fd, options.input, result);
    // Still open when the program closed both outputs before taking all its input.
    if (in_fd >= 0) ::close(in_fd);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
    }
    // A program killed by SIGKILL (9) gives 137, one ended by SIGPIPE (13) gives 141.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

// Of the options, only cwd, env, terminal_columns and on_terminal_output take effect here.
std::optional<RunResult> run_on_terminal(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         const RunOptions& options, bool output_on_terminal) {
    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) fail("pipe2");
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv_p;
    for (auto& a : argv_s) argv_p.push_back(a.data());
    argv_p.push_back(nullptr);
    std::vector<std::string> env_s = child_environment(options);
    std::vector<char*> env_p;
    for (auto& e : env_s) env_p.push_back(e.data());
    env_p.push_back(nullptr);
    const std::string cwd = options.cwd ? options.cwd->string() : std::string();

    termios raw{};
    ::cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = options.terminal_columns;
    int master = -1;
    // forkpty makes the terminal the child's descriptors 0, 1 and 2 and its controlling terminal.
    const pid_t pid = ::forkpty(&master, nullptr, &raw, &size);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        // Otherwise the child's writing end closes at execve, and the parent finds the pipe at its
        // end with nothing in it.
        if (!output_on_terminal) ::dup2(out_pipe[1], 1);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(argv_p[0], argv_p.data(), env_p.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    RunResult result;
    int no_input = -1;
    // `sink` is the terminal's stream, or the pipe's where it went there.
    std::function<void(const std::string&)> on_read;
    if (options.on_terminal_output) {
        // exchange() passes result.out or result.err itself, so the address tells which stream
        // grew. The child is not yet reaped here, so its pid cannot have passed to another
        // process.
        on_read = [&](const std::string& sink) {
            if (&sink == (output_on_terminal ? &result.out : &result.err))
                options.on_terminal_output(pid, sink);
        };
    }
    if (output_on_terminal) {
        // The pipe stays empty: the terminal is the one stream read.
        exchange(master, out_pipe[0], no_input, std::string(), result, on_read);
    } else {
        exchange(out_pipe[0], master, no_input, std::string(), result, on_read);
    }
    ::close(master);
    ::close(out_pipe[0]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

bool have_command(const std::string& name) {
    const char* path = ::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    size_t start = 0;
    // "<=" lets a trailing colon count as an empty entry, which means the current directory: for
    // "/usr/bin:" (9 characters) the second round starts at 9 and tries "./name".
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const std::string dir = p.substr(start, end - start);
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(file.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace testing_support

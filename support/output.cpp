#include "support/output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include "support/failures.hpp"

namespace support {
namespace {

// The first errno that a write to standard output gave; 0 while every write succeeded.
int stdout_failure = 0;
// Whether that failure was thrown to a writer (which may have reported it), rather than met
// when standard output was finished.
bool stdout_failure_thrown = false;

}  // namespace

void write_message(int fd, std::string_view text) {
    std::string buffer;
    buffer.reserve(text.size() + 1);
    buffer.append(text);
    buffer.push_back('\n');
    std::string_view rest = buffer;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (fd == STDOUT_FILENO && stdout_failure == 0) {
                stdout_failure = errno;
                stdout_failure_thrown = true;
            }
            throw_os_error(errno, "cannot write output");
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

int finish_stdout() noexcept {
    std::cout.flush();
    if (!std::cout.good() && stdout_failure == 0) stdout_failure = EIO;
    if (std::fflush(stdout) != 0 && stdout_failure == 0) stdout_failure = errno;
    // close reports what a file system kept back until then (a full disk over NFS, ...).
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR && stdout_failure == 0)
        stdout_failure = errno;
    return stdout_failure;
}

bool stdout_failure_was_thrown() noexcept { return stdout_failure_thrown; }

void print(std::string_view text) { write_message(STDOUT_FILENO, text); }
void print_error(std::string_view text) { write_message(STDERR_FILENO, text); }

void guard_standard_streams() noexcept {
    ::signal(SIGPIPE, SIG_IGN);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int held =
            ::open("/dev/null", (fd == STDERR_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (held >= 0 && held != fd) {
            ::dup3(held, fd, 0);
            ::close(held);
        } else if (held == fd) {
            ::fcntl(fd, F_SETFD, 0);
        }
    }
}

}  // namespace support

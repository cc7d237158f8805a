#include "support/output.hpp"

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
            if (fd == STDOUT_FILENO && stdout_failure == 0) stdout_failure = errno;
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

void print(std::string_view text) { write_message(STDOUT_FILENO, text); }
void print_error(std::string_view text) { write_message(STDERR_FILENO, text); }

}  // namespace support

// The zel_sync program: records the argument vector and hands off to the gate.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kit/process.hpp"
#include "sdk/cli/zel_sync.hpp"
#include "support/failures.hpp"

namespace {

// A standard descriptor the program was started without is held by /dev/null, so that no file
// the gate opens takes its number: a report written to "standard output" must never land in a
// file of the trees. Standard output is held read-only, so that writing the report fails as
// any unwritable output does; standard error takes writes and drops them.
void hold_standard_descriptors() noexcept {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int held = ::open("/dev/null", (fd == STDERR_FILENO ? O_WRONLY : O_RDONLY));
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away (`zel_sync check | head -1`) makes a write fail with EPIPE, which
    // is reported as every failed write of the report is, instead of ending the program silently.
    ::signal(SIGPIPE, SIG_IGN);
    hold_standard_descriptors();
    kit::process::record(argc, argv);
    return support::run_reporting_failures("zel_sync", [] { return sdk::cli::zel_sync::main(); });
}

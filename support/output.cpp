#include "support/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/failures.hpp"

namespace support {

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
            throw_os_error(errno, "cannot write output");
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
}

void print(std::string_view text) { write_message(STDOUT_FILENO, text); }
void print_error(std::string_view text) { write_message(STDERR_FILENO, text); }

}  // namespace support

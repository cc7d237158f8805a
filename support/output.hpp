#pragma once
// Whole-message output: every message reaches its stream in one write, its line break included,
// so that reports from concurrent writers never interleave inside a message.

#include <string_view>

namespace support {

// Writes `text` followed by "\n" to file descriptor `fd` in one write(2) (retried only for the
// part that a short write left over). Throws std::system_error when the write fails.
void write_message(int fd, std::string_view text);

// write_message on standard output / standard error.
void print(std::string_view text);
void print_error(std::string_view text);

// Ends the program's use of standard output: flushes the C and C++ streams and closes the
// descriptor. Returns the first failure that standard output met during the run (a write
// through write_message, or this flush and close), as the errno value; 0 when all was written.
// A write that fails throws as well, but a caller may have caught that: this is the record
// that a program's report did not reach its reader.
[[nodiscard]] int finish_stdout() noexcept;

}  // namespace support

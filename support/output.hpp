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

// Whether the failure that finish_stdout() returns was thrown by a write during the run (so that
// a caller may have reported it already), rather than met when standard output was finished.
[[nodiscard]] bool stdout_failure_was_thrown() noexcept;

// Made once at the start of a program that prints a report and starts no other program:
//   - SIGPIPE is ignored, so that a reader that went away (`zel_sync check | head -1`) makes a
//     write fail with EPIPE, reported as every failed write of the report is, instead of ending
//     the program silently (a program that starts others must not: they would inherit it);
//   - a standard descriptor the program was started without is held by /dev/null, so that no
//     file the program opens takes its number and a report never lands in it. Standard output
//     is held read-only, so that writing the report fails as any unwritable output does;
//     standard error takes writes and drops them.
void guard_standard_streams() noexcept;

}  // namespace support

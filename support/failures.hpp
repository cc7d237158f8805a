#pragma once
// The failure kinds that the kit's operations raise. Each derives from the standard exception
// that fits, so a caller can catch either the kind or its standard base. A message that the
// kit documents for a failure is the exception's what() exactly.

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace support {

// Bad input to an operation (a text or path that the operation refuses).
class ValueError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// An operating-system failure is any std::system_error (std::filesystem::filesystem_error is
// one). File-not-found is the ENOENT member of that family; this class names it for throwers,
// and is_file_not_found() recognises it whichever class carried it.
class FileNotFound : public std::system_error {
  public:
    explicit FileNotFound(const std::string& what)
        : std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), what) {}
};

// A key that a mapping does not hold.
class MissingKey : public std::out_of_range {
  public:
    using std::out_of_range::out_of_range;
};

// A value of the wrong type (a number where a text was expected, ...).
class WrongType : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A value that lacks an operation or attribute the caller relies on.
class MissingMember : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A kit component, or a name inside one, that cannot be loaded.
class ComponentUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Malformed input text of a format that a reader parses (a configuration file, a script).
// Deliberately no operating-system failure: callers that tolerate missing or unreadable files
// must still hear about broken ones.
class ParseFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file that is there and readable but must not be used, because someone other than the user
// and root could have put it there (a project file in a directory that every user may write).
// Deliberately no operating-system failure: a caller that tolerates unreadable files must not
// quietly fall back to another answer.
class UntrustedFile : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[nodiscard]] inline bool is_file_not_found(const std::system_error& e) noexcept {
    return e.code() == std::errc::no_such_file_or_directory;
}

// Throws the operating-system failure for errno value `err`: FileNotFound for ENOENT, a plain
// std::system_error otherwise. `what` says what was attempted on which path.
[[noreturn]] void throw_os_error(int err, const std::string& what);

// The kind of a failure as diagnostics name it, told by its class: "value failure",
// "operating-system failure", "file-not-found failure", ..., "failure" for any other.
[[nodiscard]] std::string_view failure_kind(const std::exception& e) noexcept;

// "kind: message", the one diagnostic line that a program prints for a failure that escapes.
[[nodiscard]] std::string describe_failure(const std::exception& e);

// Reports `e` on standard error as the one line "<program>: <kind>: <message>" (nothing when
// standard error is gone too).
void report_failure(std::string_view program, const std::exception& e) noexcept;

// The body of a program's main(): runs `body` and returns its status; a failure that escapes
// is reported on standard error as the one line "<program>: <kind>: <message>" and gives 1; one
// that carries diagnostics (diagnostic.hpp) is printed as its diagnostics, as they stand.
// So is standard output that could not be written (finish_stdout), even when the body caught
// the failed write or never noticed it, except that a body which met the failed write and
// returned a non-zero status (having reported it) keeps that status.
[[nodiscard]] int run_reporting_failures(std::string_view program,
                                         const std::function<int()>& body);

}  // namespace support

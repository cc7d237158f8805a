#include "support/failures.hpp"

#include "support/diagnostic.hpp"
#include "support/output.hpp"

namespace support {

void throw_os_error(int err, const std::string& what) {
    if (err == ENOENT) throw FileNotFound(what);
    throw std::system_error(err, std::generic_category(), what);
}

std::string_view failure_kind(const std::exception& e) noexcept {
    const char* kind = "failure";
    if (const auto* os = dynamic_cast<const std::system_error*>(&e)) {
        kind = is_file_not_found(*os) ? "file-not-found failure" : "operating-system failure";
    } else if (dynamic_cast<const std::invalid_argument*>(&e)) {
        kind = "value failure";
    } else if (dynamic_cast<const std::out_of_range*>(&e)) {
        kind = "missing-key failure";
    } else if (dynamic_cast<const WrongType*>(&e)) {
        kind = "wrong-type failure";
    } else if (dynamic_cast<const MissingMember*>(&e)) {
        kind = "missing-member failure";
    } else if (dynamic_cast<const ComponentUnavailable*>(&e)) {
        kind = "component-unavailable failure";
    } else if (dynamic_cast<const ParseFailure*>(&e)) {
        kind = "parse failure";
    } else if (dynamic_cast<const UntrustedFile*>(&e)) {
        kind = "untrusted-file failure";
    }
    return kind;
}

std::string describe_failure(const std::exception& e) {
    return std::string(failure_kind(e)) + ": " + e.what();
}

int run_reporting_failures(std::string_view program, const std::function<int()>& body) {
    try {
        const int status = body();
        // A report that did not reach standard output is a failure, whatever the body said;
        // unless the body met the failed write itself and ended with a failure status of its
        // own, which then stands (it has said why).
        if (const int err = finish_stdout();
            err != 0 && (status == 0 || !stdout_failure_was_thrown()))
            throw_os_error(err, "cannot write output");
        return status;
    } catch (const std::exception& e) {
        report_failure(program, e);
        return 1;
    }
}

void report_failure(std::string_view program, const std::exception& e) noexcept {
    try {
        // A failure about places in files is already written as compilers write it.
        if (const auto* d = dynamic_cast<const Diagnosed*>(&e); d && !d->diagnostics().empty())
            print_error(d->printed());
        else
            print_error(std::string(program) + ": " + describe_failure(e));
    } catch (...) {
        // Standard error is gone too; the status still tells.
    }
}

}  // namespace support

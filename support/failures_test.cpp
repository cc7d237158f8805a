/*
 * Checks how thrown failures are turned into text and into an exit status. Table-driven cases
 * throw one failure apiece and compare the text describe_failure gives, and an ENOENT raised
 * through throw_os_error has to be catchable as FileNotFound. The last test forks, because the
 * descriptors it redirects and the status it examines belong to a whole process.
 */
#include "support/failures.hpp"
#include "support/output.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace support {
namespace {

TEST(DescribeFailure, NamesTheKindBeforeTheMessage) {
    struct Case {
        std::function<void()> raise;
        std::string want;
    };
    const Case cases[] = {
        {[] { throw ValueError("bad"); }, "value failure: bad"},
        {[] { throw_os_error(ENOENT, "gone"); },
         "file-not-found failure: gone: No such file or directory"},
        {[] { throw_os_error(EACCES, "locked"); },
         "operating-system failure: locked: Permission denied"},
        {[] { throw MissingKey("k"); }, "missing-key failure: k"},
        {[] { throw WrongType("t"); }, "wrong-type failure: t"},
        {[] { throw MissingMember("m"); }, "missing-member failure: m"},
        {[] { throw ComponentUnavailable("c"); }, "component-unavailable failure: c"},
        {[] { throw ParseFailure("f.yml:2:1: x"); }, "parse failure: f.yml:2:1: x"},
        {[] { throw std::runtime_error("other"); }, "failure: other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        // The handler takes std::exception by reference, so describe_failure has to tell the kinds
        // apart from the object's dynamic type. A case that throws nothing reaches ADD_FAILURE,
        // which records the miss and lets the remaining cases run.
        try {
            c.raise();
            ADD_FAILURE() << "nothing was thrown";
        } catch (const std::exception& e) {
            EXPECT_EQ(describe_failure(e), c.want);
        }
    }
}

TEST(ThrowOsError, FileNotFoundIsAnOperatingSystemFailure) {
    try {
        throw_os_error(ENOENT, "x");
    } catch (const FileNotFound& e) {
        EXPECT_TRUE(is_file_not_found(e));
        return;
    }
    ADD_FAILURE() << "ENOENT did not raise FileNotFound";
}

// A program whose body swallows the failed write (as one that tolerates expected failures
// does) still ends with status 1 when its standard output could not be written.
TEST(RunReportingFailures, UnwritableStandardOutputFailsEvenWhenTheBodyCaughtIt) {
    const struct {
        const char* name;
        bool print;
        int want;
    } cases[] = {{"a report to /dev/full", true, 1}, {"no output at all", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int full = ::open("/dev/full", O_WRONLY);
            const int null = ::open("/dev/null", O_WRONLY);
            // Descriptor 1 becomes the device that refuses writes, and descriptor 2 is silenced so
            // the child's error report stays out of the test log. Status 99 keeps a failed setup
            // distinct from the 0 and 1 the cases expect.
            if (full < 0 || null < 0 || ::dup2(full, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(99);
            ::_exit(run_reporting_failures("prog", [&] {
                try {
                    if (c.print) print("report");
                } catch (const std::system_error&) {
                }
                return 0;
            }));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WEXITSTATUS means something only after a normal exit, so a child killed by a signal must
        // stop the test here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.want);
    }
}

}  // namespace
}  // namespace support

#include "support/failures.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace support

#pragma once
// Set-up steps of tests that call the system directly: a step that fails must fail the test,
// not leave it checking something weaker than it says.
#include <cerrno>
#include <string>
#include <system_error>

namespace testing_support {

// `rc` of a system call; throws std::system_error naming `what` when it is -1.
inline int sys(int rc, const std::string& what) {
    if (rc == -1) throw std::system_error(errno, std::generic_category(), what);
    return rc;
}

}  // namespace testing_support

#pragma once
// The message of a failure, for tests that check the kind and the text that the user reads.
#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace testing_support {

// What `call` throws as a failure of kind E; fails the calling test (and gives "") when it
// throws nothing or a failure of another kind.
template <class E, class Call>
[[nodiscard]] std::string what_of(Call&& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "a failure of another kind: " << e.what();
        return "";
    }
    ADD_FAILURE() << "no failure";
    return "";
}

}  // namespace testing_support

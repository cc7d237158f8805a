/*
 * Pins down how configuration values behave for callers: which ones count as true, what a typed
 * accessor throws for the wrong kind, and how a mapping orders, replaces and removes keys. The
 * values are made in code and so have no place, which is why the expected WrongType messages begin
 * at "expected" with no file prefix. The tests share no state.
 */
#include "kit/project_config/value.hpp"

#include <gtest/gtest.h>

#include "support/failures.hpp"
#include "tests/support/thrown.hpp"

namespace kit::project_config {
namespace {

TEST(ValueTest, TruthinessFollowsEmptinessAndZero) {
    struct Case {
        const char* name;
        Value value;
        bool truthy;
    };
    Mapping one;
    one.set("k", 1);
    // The literal's C++ type picks the Value constructor. "" takes the const char* one and becomes
    // an empty text; without that overload the pointer would convert to bool and count as true.
    const Case cases[] = {
        {"null", Value(), false},
        {"false", false, false},
        {"true", true, true},
        {"zero", 0, false},
        {"seven", 7, true},
        {"0.0", 0.0, false},
        {"0.5", 0.5, true},
        {"empty text", "", false},
        {"text", "a", true},
        {"empty list", List{}, false},
        {"list", List{Value()}, true},
        {"empty map", Mapping{}, false},
        {"map", one, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.truthy(), c.truthy);
    }
}

TEST(ValueTest, TypedAccessNamesBothKindsOnMismatch) {
    const Value text("hw/map.yml");
    EXPECT_EQ(text.as_text(), "hw/map.yml");
    try {
        (void)Value(42).as_text();
        FAIL() << "no failure";
    } catch (const support::WrongType& e) {
        EXPECT_STREQ(e.what(), "expected a text value, got an integer");
    }
    using testing_support::what_of;
    EXPECT_EQ(what_of<support::WrongType>([&] { (void)text.as_mapping(); }),
              "expected a mapping value, got a text");
    EXPECT_EQ(what_of<support::WrongType>([] { (void)Value(true).as_integer(); }),
              "expected an integer value, got a boolean");
    EXPECT_DOUBLE_EQ(Value(3).as_float(), 3.0);  // integers widen
}

TEST(MappingTest, KeepsFirstOrderAndReportsAbsentKeys) {
    Mapping m;
    m.set("b", 1);
    m.set("a", 2);
    m.set("b", 3);  // replaced in place
    // Three sets leave two entries, because the second "b" reuses position 0.
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.begin()->first, "b");
    EXPECT_EQ(m.get("b"), Value(3));
    EXPECT_EQ(m.get("missing"), std::nullopt);
    EXPECT_EQ(m.find("missing"), nullptr);
    EXPECT_TRUE(m.erase("a"));
    EXPECT_FALSE(m.erase("a"));
}

}  // namespace
}  // namespace kit::project_config

/*
 * Checks that each Guard method stays silent for good input and raises the expected error, with
 * its exact message, for bad input. MessageOf runs a failing call and returns the text of its
 * error, so one comparison covers both the error's kind and its wording. Most checks expect the
 * same null message, whatever type of argument was missing.
 */
#include "util/guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/value.h"

namespace {

// The message of the error `f` raises as E, or a failure when it raises none or another kind.
template <class E>
std::string MessageOf(const std::function<void()>& f) {
    // An error of another kind is not caught here; it passes through to GoogleTest, which fails
    // the test.
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    // FAIL cannot be used here, since it returns without a value and this function returns a
    // string. The empty text returned next usually makes the caller's comparison fail as well.
    ADD_FAILURE() << "no error of the expected kind";
    return "";
}

// The message depends on the error type: kinds without a default text of their own get
// REQUIRES_MESSAGE, while the null and out-of-range kinds keep theirs. No parameter is named,
// because Requires is given none.
TEST(GuardTest, RequiresRaisesANewErrorOfTheGivenKind) {
    EXPECT_NO_THROW(Guard::Requires<engine::InvalidOperationError>(true));
    EXPECT_EQ(MessageOf<engine::InvalidOperationError>(
                  [] { Guard::Requires<engine::InvalidOperationError>(false); }),
              Guard::REQUIRES_MESSAGE);
    EXPECT_EQ(MessageOf<engine::FormatError>([] { Guard::Requires<engine::FormatError>(false); }),
              Guard::REQUIRES_MESSAGE);
    // The argument kinds with a message of their own keep it.
    EXPECT_EQ(MessageOf<engine::ArgumentNullError>(
                  [] { Guard::Requires<engine::ArgumentNullError>(false); }),
              "Value cannot be null.");
    EXPECT_EQ(MessageOf<engine::ArgumentOutOfRangeError>(
                  [] { Guard::Requires<engine::ArgumentOutOfRangeError>(false); }),
              "Specified argument was out of the range of valid values.");
    // Both are argument errors.
    EXPECT_THROW(Guard::Requires<engine::ArgumentNullError>(false), engine::ArgumentError);
}

// NotNull asks whether something is there, not whether it is non-zero: Value(0) and an optional
// holding 0 pass, while a default Value, an empty shared_ptr and an empty std::function count as
// null.
TEST(GuardTest, NullAndEmptyChecksNameTheArgument) {
    const std::string expected = "Value cannot be null. (Parameter 'name')";
    EXPECT_EQ(MessageOf<engine::ArgumentNullError>([] { Guard::NotEmptyOrNull("", "name"); }),
              expected);
    EXPECT_NO_THROW(Guard::NotEmptyOrNull("x", "name"));

    int value = 1;
    const engine::Value zero(0);
    const engine::Value null;
    EXPECT_NO_THROW(Guard::NotNull(&value, "name"));
    EXPECT_NO_THROW(Guard::NotNull(zero, "name"));
    EXPECT_NO_THROW(Guard::NotNull(std::optional<int>(0), "name"));
    EXPECT_EQ(MessageOf<engine::ArgumentNullError>(
                  [] { Guard::NotNull(static_cast<const int*>(nullptr), "name"); }),
              expected);
    EXPECT_EQ(MessageOf<engine::ArgumentNullError>(
                  [] { Guard::NotNull(std::shared_ptr<int>(), "name"); }),
              expected);
    EXPECT_EQ(MessageOf<engine::ArgumentNullError>([] { Guard::NotNull(engine::Value(), "name"); }),
              expected);
    EXPECT_EQ(MessageOf<engine::ArgumentNullError>(
                  [] { Guard::NotNull(std::function<void()>(), "name"); }),
              expected);

    // The braces make a vector of one element whose value is 0; the count matters, not the
    // content. An empty vector raises the null error too.
    EXPECT_NO_THROW(Guard::CountGreaterZero(std::vector<int>{0}, "name"));
    EXPECT_EQ(MessageOf<engine::ArgumentNullError>(
                  [] { Guard::CountGreaterZero(std::vector<int>{}, "name"); }),
              expected);
}

// An empty list passes, as it has no element to object to. The message names the list argument,
// not the position of the empty element.
TEST(GuardTest, ElementNotEmptyOrNullStopsAtTheFirstEmptyElement) {
    EXPECT_NO_THROW(Guard::ElementNotEmptyOrNull({"a", "b"}, "names"));
    EXPECT_NO_THROW(Guard::ElementNotEmptyOrNull({}, "names"));
    EXPECT_EQ(MessageOf<engine::ArgumentNullError>([] {
                  Guard::ElementNotEmptyOrNull({"a", "", "c"}, "names");
              }),
              "Argument element can not be Empty or Null. (Parameter 'names')");
}

}  // namespace

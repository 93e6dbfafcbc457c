// SELVARO_TRY: a value goes on, an error goes back out unchanged, and nothing
// after a failed step runs.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selvaro/result.h"

namespace selvaro::shell {
namespace {

// Move-only boxes and plain statuses run through SELVARO_TRY in one function, and a shared list of
// names shows how far it got. A failing helper puts its own argument into the error text, so a
// test can tell which call the error came from. A step adds its name after it has succeeded, so a
// refused step leaves no trace in the list.
Result<std::unique_ptr<int>> boxed(int value, bool ok) {
    if (!ok) return fail("no box for " + std::to_string(value));
    return std::make_unique<int>(value);
}

Status step(std::vector<std::string>& done, const std::string& name, bool ok) {
    if (!ok) return fail(name + " refused");
    done.push_back(name);
    return {};
}

// Two boxed values added, and the steps taken on the way.
Result<int> sum(bool first_ok, bool second_ok, std::vector<std::string>& done) {
    // A unique_ptr can't be copied, so the macro has to move the value out. On failure it returns
    // from sum, and the error passes from a Result of a pointer to a Result<int>.
    const std::unique_ptr<int> first = SELVARO_TRY(boxed(1, first_ok));
    SELVARO_TRY(step(done, "between", true));
    const std::unique_ptr<int> second = SELVARO_TRY(boxed(2, second_ok));
    SELVARO_TRY(step(done, "after", true));
    return *first + *second;
}

TEST(Try, GivesTheValueOrReturnsTheFirstErrorAsItWas) {
    struct Case {
        const char* name;
        bool first_ok;
        bool second_ok;
        Result<int> result;
        std::vector<std::string> done;
    };
    const Case cases[] = {
        {"both hold a value", true, true, 3, {"between", "after"}},
        {"the first fails", false, true, fail("no box for 1"), {}},
        {"the second fails", true, false, fail("no box for 2"), {"between"}},
        {"both fail", false, false, fail("no box for 1"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> done;
        const Result<int> result = sum(c.first_ok, c.second_ok, done);
        // Fatal on a mismatch, because the branches below read the value or error of both results.
        ASSERT_EQ(result.has_value(), c.result.has_value());
        if (result) EXPECT_EQ(*result, *c.result);
        else EXPECT_EQ(result.error().message, c.result.error().message);
        EXPECT_EQ(done, c.done);
    }
}

TEST(Try, ForwardsAFailedStatusIntoAnyResult) {
    std::vector<std::string> done;
    // The return type is spelled out because the error returns inside the macro and the string
    // literal would not deduce to one type.
    const auto steps = [&]() -> Result<std::string> {
        SELVARO_TRY(step(done, "first", true));
        SELVARO_TRY(step(done, "second", false));
        SELVARO_TRY(step(done, "third", true));
        return "all";
    };
    const Result<std::string> result = steps();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "second refused");
    EXPECT_EQ(done, std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace selvaro::shell

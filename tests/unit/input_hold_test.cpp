// Keys typed into a new window before its page is ready: held in order, then delivered.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/input_hold.h"

namespace selvaro::shell {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const InputHold::Clock::time_point T0{};

// A window's input as it reaches the page: held events via their deliveries,
// the others at once.
struct Window {
    InputHold hold;
    std::vector<std::string> page;

    explicit Window(InputHold::Bounds bounds = {}) : hold(T0, bounds) {}
    void type(const std::string& key, InputHold::Clock::time_point now) {
        if (!hold.hold([this, key] { page.push_back(key); }, now)) page.push_back(key);
    }
};

TEST(InputHold, DeliversHeldKeysInOrderOnceThePageIsReadyThenPassesKeysThrough) {
    Window window;
    window.type("a", T0 + 10ms);
    window.type("b", T0 + 20ms);
    EXPECT_THAT(window.page, IsEmpty());
    EXPECT_TRUE(window.hold.holding());

    window.hold.page_ready();
    EXPECT_THAT(window.page, ElementsAre("a", "b"));
    EXPECT_FALSE(window.hold.holding());
    EXPECT_EQ(window.hold.deadline(), std::nullopt);

    window.type("c", T0 + 30ms);
    window.hold.page_ready();
    EXPECT_THAT(window.page, ElementsAre("a", "b", "c"));
}

TEST(InputHold, GivesUpAtItsBoundsSoNothingIsHeldForGood) {
    const InputHold::Bounds bounds{.from_start = 5s, .after_load = 1s, .max_events = 100};
    {
        SCOPED_TRACE("a page that never loads: the bound from the start");
        Window window(bounds);
        window.type("a", T0);
        EXPECT_EQ(window.hold.deadline(), T0 + 5s);
        window.hold.check(T0 + 5s - 1ms);
        EXPECT_THAT(window.page, IsEmpty());
        window.hold.check(T0 + 5s);
        EXPECT_THAT(window.page, ElementsAre("a"));
    }
    {
        SCOPED_TRACE("a page that loads and focuses nothing typable: the shorter bound after the load");
        Window window(bounds);
        window.type("a", T0);
        window.hold.page_loaded(T0 + 2s);
        EXPECT_EQ(window.hold.deadline(), T0 + 3s);
        window.type("b", T0 + 2500ms);
        window.hold.check(T0 + 3s);
        EXPECT_THAT(window.page, ElementsAre("a", "b"));
    }
    {
        SCOPED_TRACE("a load late in the hold never moves the bound later");
        Window window(bounds);
        window.hold.page_loaded(T0 + 4500ms);
        EXPECT_EQ(window.hold.deadline(), T0 + 5s);
    }
    {
        SCOPED_TRACE("a key typed after the bound passed, before the timer ran, comes after the held ones");
        Window window(bounds);
        window.type("a", T0 + 1s);
        window.type("b", T0 + 6s);
        EXPECT_THAT(window.page, ElementsAre("a", "b"));
        EXPECT_FALSE(window.hold.holding());
    }
}

TEST(InputHold, AFloodOfKeysIsDeliveredRatherThanHeldWithoutLimit) {
    Window window({.max_events = 3});
    window.type("a", T0);
    window.type("b", T0);
    EXPECT_THAT(window.page, IsEmpty());
    window.type("c", T0);
    window.type("d", T0);
    EXPECT_THAT(window.page, ElementsAre("a", "b", "c", "d"));
}

TEST(InputHold, InputMadeWhileDeliveringGoesStraightThroughInOrder) {
    // Replaying an event makes the window see it again; it must not be held anew.
    InputHold hold(T0);
    std::vector<std::string> page;
    for (const std::string key : {"a", "b"})
        hold.hold([&, key] {
            if (hold.hold([] {}, T0)) page.push_back("held again: " + key);
            page.push_back(key);
        }, T0);
    hold.page_ready();
    EXPECT_THAT(page, ElementsAre("a", "b"));
}

}  // namespace
}  // namespace selvaro::shell

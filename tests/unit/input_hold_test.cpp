// Keys typed into a new window before its page is ready: held in order, then
// handed to the input method one at a time, at its pace.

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

// A window's input as it reaches the page: held keys via their deliveries,
// the others at once. Each key is its own identity (its first letter); an
// input method that answers later is one whose deliveries return false.
struct Window {
    InputHold hold;
    std::vector<std::string> page;
    bool answers_at_once = true;

    explicit Window(InputHold::Bounds bounds = {}) : hold(T0, bounds) {}
    void type(const std::string& key, InputHold::Clock::time_point now, bool press = true,
              bool from_input_method = false) {
        const InputHold::Key identity{static_cast<InputHold::KeyIdentity>(key.front()), press, from_input_method};
        if (!hold.hold(identity, [this, key] { page.push_back(key); return answers_at_once; }, now))
            page.push_back(key);
    }
};

TEST(InputHold, DeliversHeldKeysInOrderOnceTypingIsReadyThenPassesKeysThrough) {
    Window window;
    window.type("a", T0 + 10ms);
    window.type("b", T0 + 20ms);
    EXPECT_THAT(window.page, IsEmpty());
    EXPECT_TRUE(window.hold.holding());

    window.hold.typing_ready(T0 + 25ms);
    EXPECT_THAT(window.page, ElementsAre("a", "b"));
    EXPECT_FALSE(window.hold.holding());
    EXPECT_EQ(window.hold.deadline(), std::nullopt);

    window.type("c", T0 + 30ms);
    window.hold.typing_ready(T0 + 40ms);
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
        hold.hold({static_cast<InputHold::KeyIdentity>(key.front())}, [&, key] {
            if (hold.hold({static_cast<InputHold::KeyIdentity>(key.front())}, [] { return true; }, T0))
                page.push_back("held again: " + key);
            page.push_back(key);
            return true;
        }, T0);
    hold.typing_ready(T0);
    EXPECT_THAT(page, ElementsAre("a", "b"));
}

TEST(InputHold, HandsKeysOverAtTheInputMethodsPaceWithNewKeysBehindTheHeldOnes) {
    Window window({.answer = 200ms});
    window.answers_at_once = false;
    for (const auto* key : {"g", "k", "s"}) window.type(key, T0);

    window.hold.typing_ready(T0 + 100ms);
    EXPECT_THAT(window.page, ElementsAre("g")) << "one key, until the input method has answered it";
    EXPECT_EQ(window.hold.deadline(), T0 + 300ms);
    window.type("r", T0 + 110ms);
    EXPECT_THAT(window.page, ElementsAre("g")) << "a key typed meanwhile waits behind the held ones";

    window.hold.answered(T0 + 120ms);
    EXPECT_EQ(window.hold.deadline(), T0 + 120ms) << "the next key is due once the input method has answered";
    window.hold.check(T0 + 121ms);
    EXPECT_THAT(window.page, ElementsAre("g", "k"));
    // An input method that does not answer holds the next key up only until the bound.
    window.hold.check(T0 + 320ms);
    EXPECT_THAT(window.page, ElementsAre("g", "k"));
    window.hold.check(T0 + 321ms);
    EXPECT_THAT(window.page, ElementsAre("g", "k", "s"));
    window.hold.answered(T0 + 330ms);
    window.hold.check(T0 + 330ms);
    EXPECT_THAT(window.page, ElementsAre("g", "k", "s", "r"));
    EXPECT_TRUE(window.hold.holding()) << "until the last key is answered";
    window.hold.answered(T0 + 350ms);
    window.hold.check(T0 + 350ms);
    EXPECT_FALSE(window.hold.holding());
    window.type("m", T0 + 360ms);
    EXPECT_THAT(window.page, ElementsAre("g", "k", "s", "r", "m"));
}

TEST(InputHold, AKeyTheInputMethodPassesBackGoesThroughInItsPlace) {
    Window window;
    window.answers_at_once = false;
    for (const auto* key : {" ", "r", "m"}) window.type(key, T0);
    window.hold.typing_ready(T0 + 10ms);

    // The space: the input method commits the syllable before it, which
    // answers it, and passes the space itself back. The report of the answer
    // may come while the window handles another key (the space passed back
    // is being typed), so the next key is not delivered from inside it...
    window.hold.answered(T0 + 11ms);
    EXPECT_THAT(window.page, ElementsAre(" "));
    // ...and the space passed back goes through first, in its place.
    window.type(" (passed back)", T0 + 12ms);
    window.hold.check(T0 + 12ms);
    EXPECT_THAT(window.page, ElementsAre(" ", " (passed back)", "r"));

    // A key passed back once the next key is on its way goes through at once
    // and does not count as the next key's answer.
    window.type(" (passed back late)", T0 + 13ms);
    EXPECT_THAT(window.page, ElementsAre(" ", " (passed back)", "r", " (passed back late)"));
    EXPECT_EQ(window.hold.deadline(), T0 + 12ms + 200ms);

    // The key awaiting its answer passed back: that is the answer, and the
    // next key goes once it is through, at the deadline, which is now.
    window.type("r (passed back)", T0 + 20ms);
    EXPECT_EQ(window.hold.deadline(), T0 + 20ms);
    window.hold.check(T0 + 20ms);
    EXPECT_THAT(window.page, ElementsAre(" ", " (passed back)", "r", " (passed back late)", "r (passed back)", "m"));
}

TEST(InputHold, KeysTheInputMethodSendsGoThroughAndReleasesAreNotWaitedFor) {
    Window window;
    window.answers_at_once = false;
    window.type("g", T0);
    window.type("G (release)", T0, /*press=*/false);
    window.type(" ", T0);
    window.type("k", T0);
    window.hold.typing_ready(T0 + 10ms);
    window.hold.answered(T0 + 11ms);
    window.hold.check(T0 + 11ms);
    EXPECT_THAT(window.page, ElementsAre("g", "G (release)", " ")) << "the release went without waiting";

    // A key the input method forwards after committing goes through in its
    // place; it answers nothing, since it cannot say which key it stems from.
    window.type("~ (forwarded)", T0 + 12ms, /*press=*/true, /*from_input_method=*/true);
    EXPECT_THAT(window.page, ElementsAre("g", "G (release)", " ", "~ (forwarded)"));
    EXPECT_EQ(window.hold.deadline(), T0 + 211ms);
    window.hold.answered(T0 + 13ms);
    window.hold.check(T0 + 13ms);
    EXPECT_THAT(window.page, ElementsAre("g", "G (release)", " ", "~ (forwarded)", "k"));

    // One it sends in place of the key that waits, as that key, answers it.
    window.type("k (sent in its place)", T0 + 14ms, /*press=*/true, /*from_input_method=*/true);
    EXPECT_EQ(window.hold.deadline(), T0 + 14ms);

    // Before the hand-over a forwarded key is held like any other: nothing is handed over yet.
    Window early;
    early.type("~ (forwarded)", T0, /*press=*/true, /*from_input_method=*/true);
    EXPECT_THAT(early.page, IsEmpty());
}

}  // namespace
}  // namespace selvaro::shell

// What a window does over time, decided in the core from the raw reports of
// its native window: holding what is typed into a new window, which
// visibility reports are news, and when the network is watched. Through the
// runtime on the fake platform and its clock, as on either platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "shell/window_controller.h"

namespace selvaro::shell {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using fake::FakeRun;

// A key event as a window reports it, and the delivery that writes it down.
struct Typing {
    std::vector<std::string> delivered;
    InputHold::KeyIdentity next = 0;

    bool type(const KeyHoldReports& hold, const std::string& name, bool press = true) {
        return hold.key({.identity = ++next, .press = press}, [this, name] {
            delivered.push_back(name);
            return true;
        });
    }
};

TEST(WindowController, KeysTypedIntoANewWindowAreHeldUntilItsPageTakesThemThenDeliveredInOrder) {
    FakeRun run;
    Typing typing;
    std::vector<std::string> requests;
    run.run(Builder{}, [&](const ShellHandle&) {
        const auto& hold = run.log->window_events.at("main").key_hold;
        ASSERT_TRUE(hold);
        run.log->requests.clear();
        EXPECT_TRUE(typing.type(*hold, "ㅎ down"));
        EXPECT_TRUE(typing.type(*hold, "ㅎ up", false));
        EXPECT_TRUE(typing.type(*hold, "ㅏ down"));
        hold->page_loaded();
        EXPECT_THAT(typing.delivered, IsEmpty());
        hold->typing_ready();
        EXPECT_THAT(typing.delivered, ElementsAre("ㅎ down", "ㅎ up", "ㅏ down"));
        // Over: the window's keys go their own way again.
        EXPECT_FALSE(typing.type(*hold, "ㄴ down"));
        requests = run.log->requests;
    });
    EXPECT_THAT(requests, ElementsAre("main:stop_holding_keys"));
}

// A page that never takes the focus gets what was held all the same: ten
// seconds after the window opened, or a second after its page loaded.
TEST(WindowController, HeldKeysAreDeliveredAtTheBoundWhenThePageNeverTakesTheFocus) {
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "the page loaded" : "no page");
        FakeRun run;
        Typing typing;
        run.run(Builder{}, [&](const ShellHandle&) {
            const auto& hold = *run.log->window_events.at("main").key_hold;
            auto& timers = *run.log->timers;
            EXPECT_TRUE(typing.type(hold, "d"));
            if (loaded) {
                timers.advance(2s);
                hold.page_loaded();
            }
            timers.advance(loaded ? 999ms : 9999ms);
            EXPECT_THAT(typing.delivered, IsEmpty());
            timers.advance(1ms);
            EXPECT_THAT(typing.delivered, ElementsAre("d"));
            EXPECT_FALSE(timers.any_pending()) << "nothing is left waiting";
        });
    }
}

TEST(WindowController, OnlyAWindowThatOpensOnScreenWithTheFocusHoldsWhatIsTyped) {
    struct Case {
        bool visible, focus, holds;
    };
    for (const auto [visible, focus, holds] : {Case{true, true, true}, Case{true, false, false},
                                                Case{false, true, false}, Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "visible " << visible << ", focus " << focus);
        FakeRun run;
        run.run(Builder{}, [&](const ShellHandle& shell) {
            ASSERT_TRUE(shell.create_window(
                {.label = "quick", .url = "https://service.test/quick", .focus = focus, .visible = visible}));
            EXPECT_EQ(run.log->window_events.at("quick").key_hold.has_value(), holds);
        });
    }
}

// A held key's delivery may end in the window being closed; what is held
// goes on to the window until it is destroyed, once the event is over.
TEST(WindowController, AWindowClosedFromInsideADeliveryGoesOnceTheEventIsOver) {
    FakeRun run;
    std::vector<std::string> delivered;
    run.run(Builder{}, [&](const ShellHandle&) {
        auto& main = run.log->window_events.at("main");
        const auto& hold = *main.key_hold;
        hold.key({.identity = 1}, [&] {
            delivered.push_back("Escape");
            main.close_requested();
            return true;
        });
        hold.key({.identity = 2}, [&] {
            delivered.push_back("after");
            return true;
        });
        run.log->requests.clear();
        hold.typing_ready();
        EXPECT_THAT(delivered, ElementsAre("Escape", "after"));
        EXPECT_THAT(run.log->requests, ElementsAre("main:stop_holding_keys"));
    });
    EXPECT_THAT(run.log->requests, testing::Contains("main:destroy"));
}

// The platforms report visibility as often as the system tells (a resize is
// a report on Windows); only a change is news to the rest of the program.
TEST(WindowController, OnlyAChangeOfVisibilityIsNews) {
    const WindowController::Steps steps{
        .post_delayed = [](std::chrono::milliseconds, std::function<void()>) { return std::unique_ptr<LoopTimer>(); },
        .now = [] { return InputHold::Clock::time_point{}; },
    };
    for (const bool opens_visible : {true, false}) {
        WindowController window(steps, {.label = "main", .url = "https://service.test/", .visible = opens_visible},
                                OwnOrigin{.scheme = "selvaro", .host = "localhost"});
        std::vector<bool> news;
        for (const bool visible : {opens_visible, !opens_visible, !opens_visible, opens_visible})
            news.push_back(window.visibility_changed(visible));
        EXPECT_THAT(news, ElementsAre(false, true, false, true));
    }
}

TEST(WindowController, TheNetworkIsWatchedFromTheFirstFailedLoadThatWasNotCancelled) {
    FakeRun run;
    std::vector<std::string> requests;
    run.run(Builder{}, [&](const ShellHandle&) {
        auto& main = run.log->window_events.at("main");
        const std::string url = run.log->created.at(0).url;
        run.log->requests.clear();
        main.load_failed(LoadFailure::Cancelled, url);
        EXPECT_THAT(run.log->requests, IsEmpty());
        main.load_failed(LoadFailure::Offline, url);
        main.load_failed(LoadFailure::Offline, url);
        requests = run.log->requests;
    });
    EXPECT_EQ(std::ranges::count(requests, "main:watch_network"), 1) << testing::PrintToString(requests);
    EXPECT_EQ(requests.front(), "main:watch_network");
}

}  // namespace
}  // namespace selvaro::shell

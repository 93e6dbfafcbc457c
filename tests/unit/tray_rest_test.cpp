// Resting in the tray: when memory is given back and taken up again, alone on
// the fake loop's clock and through the runtime's windows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "shell/tray_rest.h"

namespace selvaro::shell {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using fake::FakeRun;

constexpr std::uint64_t MiB = 1u << 20;

// A rest on the fake clock that writes down each step and reads the footprint a test sets.
struct RestOnFakeClock {
    std::shared_ptr<fake::FakeLog> log = std::make_shared<fake::FakeLog>();
    fake::FakePlatform platform{log, {}};
    std::vector<std::string> steps;
    std::optional<std::uint64_t> footprint = 200 * MiB;
    TrayRest rest{{
        .post_delayed = std::bind_front(&Platform::post_delayed, &platform),
        .rest = [this] { steps.push_back("rest"); },
        .wake = [this] { steps.push_back("wake"); },
        .footprint = [this] { return footprint; },
    }};
    void advance(std::chrono::milliseconds by) { log->timers->advance(by); }
};

TEST(TrayRest, RestsOnlyOnceEveryWindowHasBeenOffScreenForAWhile) {
    RestOnFakeClock clock;
    clock.rest.windows_on_screen(false);
    clock.advance(4s);
    clock.rest.windows_on_screen(true);  // shown again before the rest was due
    clock.advance(10s);
    EXPECT_THAT(clock.steps, IsEmpty());

    clock.rest.windows_on_screen(false);
    clock.advance(3s);
    clock.rest.windows_on_screen(false);  // another window goes too: the wait is not started over
    clock.advance(2s);
    EXPECT_THAT(clock.steps, ElementsAre("rest"));
    EXPECT_TRUE(clock.rest.resting());
}

TEST(TrayRest, WakesOnceBeforeAWindowIsShownAndNeverLooksWhileShown) {
    RestOnFakeClock clock;
    clock.rest.before_show();  // awake already: nothing to take up
    clock.rest.windows_on_screen(false);
    clock.advance(5s);
    clock.rest.before_show();
    clock.rest.windows_on_screen(true);
    clock.footprint = 400 * MiB;  // memory grows while shown: that is the user's
    clock.advance(10min);
    EXPECT_THAT(clock.steps, ElementsAre("rest", "wake"));
    EXPECT_FALSE(clock.log->timers->any_pending());
}

TEST(TrayRest, RestsAgainWhileMemoryGrowsBackAndOnlyThen) {
    RestOnFakeClock clock;
    clock.rest.windows_on_screen(false);
    clock.advance(5s);
    clock.footprint = 150 * MiB;  // what the rest gave back, once settled
    clock.advance(10s);
    clock.footprint = 140 * MiB;  // lower still: the new mark
    clock.advance(60s);
    clock.footprint = 147 * MiB;  // within the allowance of the lowest seen
    clock.advance(60s);
    EXPECT_THAT(clock.steps, ElementsAre("rest"));

    clock.footprint = 149 * MiB;  // more than 8 MiB over 140
    clock.advance(60s);
    EXPECT_THAT(clock.steps, ElementsAre("rest", "rest"));
    clock.footprint = 130 * MiB;
    clock.advance(10s);  // the new rest settles and is judged from its own footprint
    clock.footprint = 137 * MiB;
    clock.advance(60s);
    EXPECT_THAT(clock.steps, ElementsAre("rest", "rest"));
}

TEST(TrayRest, WithoutAFootprintItRestsOnce) {
    RestOnFakeClock clock;
    clock.footprint.reset();
    clock.rest.windows_on_screen(false);
    clock.advance(30min);
    EXPECT_THAT(clock.steps, ElementsAre("rest"));
    EXPECT_FALSE(clock.log->timers->any_pending());
}

// Through the runtime: every window rests with the platform, and the platform
// and every window wake before the window the user asked for is shown.
TEST(TrayRest, TheRuntimeRestsWindowsAndPlatformAndWakesThemBeforeTheWindowShows) {
    FakeRun run;
    std::vector<std::string> requests;
    run.run(Builder{}, [&](const ShellHandle& shell) {
        const auto main = shell.get_window("main");
        ASSERT_TRUE(main);
        run.log->requests.clear();
        (void)main->hide();
        run.log->timers->advance(5s);
        (void)main->show();
        (void)main->bring_to_front();
        requests = run.log->requests;
    });
    EXPECT_THAT(requests, ElementsAre("main:hide", "main:rest", "rest", "wake", "main:wake", "main:show",
                                      "main:bring_to_front"));
}

TEST(TrayRest, ACopyStartedHiddenRestsLikeOnePutAway) {
    FakeRun run;
    auto context = FakeRun::default_context();
    for (auto& window : context.config.windows) window.visible = false;
    std::vector<std::string> requests;
    run.run(
        Builder{},
        [&](const ShellHandle&) {
            run.log->requests.clear();
            run.log->timers->advance(5s);
            requests = run.log->requests;
        },
        context);
    EXPECT_THAT(requests, ElementsAre("main:rest", "rest"));
}

TEST(TrayRest, AClosedQuickWindowLeavesTheRestToTheWindowsThereAre) {
    FakeRun run;
    std::vector<std::string> requests;
    run.run(Builder{}, [&](const ShellHandle& shell) {
        (void)shell.get_window("main")->hide();
        WindowConfig quick{.label = "quick", .url = "https://service.test/quick"};
        ASSERT_TRUE(shell.create_window(quick));
        run.log->timers->advance(1min);  // the quick window is on screen: no rest
        run.log->requests.clear();
        run.log->window_events.at("quick").close_requested();  // closed by the user: destroyed once the event is over
        run.log->timers->advance(5s);
        requests = run.log->requests;
    });
    EXPECT_THAT(requests, ElementsAre("main:rest", "rest"));
}

}  // namespace
}  // namespace selvaro::shell

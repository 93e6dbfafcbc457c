// The portable runtime: service order, the window table and request routing.

#include <array>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"

namespace selvaro::shell {
namespace {

using ::testing::ElementsAre;
using fake::FakeRun;

// Builders are run against a fake platform that keeps a log of requests as text, of created
// windows and of the event callbacks of each window. The tests act from a callback that gets the
// shell handle, or call a window's logged callbacks as the platform would, and then compare the
// log or the run's result. This service adds its name to a list the test owns, so the list must
// outlive the run. Other tests call the window policy functions directly with tables of cases,
// without a run.
class RecordingService : public Service {
public:
    RecordingService(std::string name, std::vector<std::string>& order, std::shared_ptr<fake::FakeLog> log,
                     bool fails = false)
        : name_(std::move(name)), order_(order), log_(std::move(log)), fails_(fails) {}
    std::string_view name() const override { return name_; }
    // The name is recorded before the failure is returned, so a refusing service still shows up in
    // the order. A request already in the log adds " (late)" to the name, which then no longer
    // matches the plain name a test expects.
    Status initialise(const ShellHandle&) override {
        // Nothing of the platform may exist yet while services start.
        order_.push_back(name_ + (log_->requests.empty() ? "" : " (late)"));
        if (fails_) return fail("refused");
        return {};
    }
    void on_exit() override { order_.push_back(name_ + " exit"); }

private:
    std::string name_;
    std::vector<std::string>& order_;
    std::shared_ptr<fake::FakeLog> log_;
    bool fails_;
};

TEST(Runtime, ServicesStartInRegistrationOrderBeforeAnyWindowAndStopAtExit) {
    FakeRun run;
    std::vector<std::string> order;
    Builder builder;
    builder.add_service(std::make_unique<RecordingService>("first", order, run.log));
    builder.add_service(std::make_unique<RecordingService>("second", order, run.log));
    builder.set_setup([&](const ShellHandle&) -> Status {
        // The count is read while setup runs, so "1 window" shows that the configured window is
        // created after the services start and before setup.
        order.push_back("setup with " + std::to_string(run.log->created.size()) + " window");
        return {};
    });
    run.run(std::move(builder));
    // Exit goes in registration order too, not in reverse.
    EXPECT_THAT(order, ElementsAre("first", "second", "setup with 1 window", "first exit", "second exit"));
}

// The second of three services refuses. The third is never initialised, setup doesn't run, and
// "guard", though already started, gets no exit call. The final message is built up from the
// outside in: the run's prefix, the service's name, then its own text "refused".
TEST(Runtime, AFailingServiceStopsTheBuildBeforeAnythingIsCreated) {
    FakeRun run;
    std::vector<std::string> order;
    Builder builder;
    builder.add_service(std::make_unique<RecordingService>("guard", order, run.log));
    builder.add_service(std::make_unique<RecordingService>("shortcuts", order, run.log, true));
    builder.add_service(std::make_unique<RecordingService>("after", order, run.log));
    bool setup_ran = false;
    builder.set_setup([&](const ShellHandle&) -> Status {
        setup_ran = true;
        return {};
    });
    run.run(std::move(builder));
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message, "error while running the application: shortcuts: refused");
    EXPECT_THAT(order, ElementsAre("guard", "shortcuts"));
    EXPECT_FALSE(setup_ran);
    EXPECT_TRUE(run.log->requests.empty());
}

TEST(Runtime, WindowsAreFoundByExactLabel) {
    FakeRun run;
    run.run(Builder{}, [](const ShellHandle& shell) {
        EXPECT_TRUE(shell.get_window("main").has_value());
        EXPECT_FALSE(shell.get_window("Main").has_value());
        EXPECT_FALSE(shell.get_window("quick").has_value());
        WindowConfig second;
        second.label = "main";
        EXPECT_FALSE(shell.create_window(second).has_value()) << "labels are unique";
    });
}

struct PolicyCase {
    WindowRequest request;
    WindowState state;
    bool tray_host_present;
    WindowAction action;
};

TEST(WindowPolicy, EachRequestActsOnlyWhenItChangesSomething) {
    using enum WindowRequest;
    const WindowState shown{.visible = true};
    const WindowState hidden{.visible = false};
    // A minimised window still counts as visible, so a policy that looked at visible alone would
    // take it for one that is shown.
    const WindowState minimised{.visible = true, .minimized = true};
    const WindowState in_front{.visible = true, .focused = true};
    // Bringing to front acts on a window that is shown but not focused; hidden, minimised and
    // focused ones are left alone. The last two rows differ just in the tray host: without one,
    // Hide turns into Minimize.
    const PolicyCase cases[] = {
        {Restore, minimised, true, WindowAction::Restore},
        {Restore, shown, true, WindowAction::None},
        {Show, hidden, true, WindowAction::Show},
        {Show, shown, true, WindowAction::None},
        {BringToFront, shown, true, WindowAction::BringToFront},
        {BringToFront, hidden, true, WindowAction::None},
        {BringToFront, minimised, true, WindowAction::None},
        {BringToFront, in_front, true, WindowAction::None},
        {Hide, shown, true, WindowAction::Hide},
        {Hide, shown, false, WindowAction::Minimize},
    };
    for (const auto& c : cases)
        EXPECT_EQ(action_for(c.request, c.state, c.tray_host_present), c.action)
            << "request " << static_cast<int>(c.request) << ", case " << (&c - cases);
}

TEST(WindowPolicy, WithoutATrayHostHidingMinimises) {
    FakeRun run;
    run.log->tray_host_present = false;
    auto requests = run.requests_after_start(Builder{}, [](const ShellHandle& shell) {
        (void)shell.get_window("main")->hide();
    });
    EXPECT_THAT(requests, ElementsAre("main:minimize"));
}

// A step goes to the nearest level in its direction, even from a value between levels: 2.2 goes in
// to 2.5 and out to 2.0. At the ends, 0.5 and 3.0 stay as they are, and Reset gives 1.0 from 0.67.
TEST(WindowPolicy, ZoomStepsThroughTheLevelsAndStopsAtTheEnds) {
    struct Case {
        double from;
        ZoomStep step;
        double to;
    } cases[] = {
        {1.0, ZoomStep::In, 1.1},   {1.0, ZoomStep::Out, 0.9},  {1.25, ZoomStep::In, 1.5},
        {0.5, ZoomStep::Out, 0.5},  {3.0, ZoomStep::In, 3.0},   {2.2, ZoomStep::In, 2.5},
        {2.2, ZoomStep::Out, 2.0},  {1.1000001, ZoomStep::In, 1.25}, {0.67, ZoomStep::Reset, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(next_zoom_level(c.from, c.step), c.to) << c.from << " step " << static_cast<int>(c.step);
}

// The room left is the work area less the frame, divided by the scale and rounded down. 1296 - 16
// = 1280 just fits, while 1295 - 16 = 1279 cuts the width by one. At scale 1.5, 1501 / 1.5 is
// about 1000.67 and gives 1000, and 1001 / 1.5 is about 667.33 and gives 667. A minimum size is
// lowered only when it exceeds that room, so it never ends up larger than the window.
TEST(WindowPolicy, ANewWindowIsCutDownToTheWorkAreaOnlyWhereItDoesNotFit) {
    WindowConfig main;
    main.width = 1280;
    main.height = 800;
    main.min_width = 1024;
    main.min_height = 700;
    struct Case {
        WorkArea area;
        double width, height, min_width, min_height;
    } cases[] = {
        // Room enough, frame included: nothing changes.
        {{1920, 1040, 16, 39, 1}, 1280, 800, 1024, 700},
        {{1296, 839, 16, 39, 1}, 1280, 800, 1024, 700},
        // The frame counts: one pixel short in each direction.
        {{1295, 838, 16, 39, 1}, 1279, 799, 1024, 700},
        // Smaller than the minimum size: both cut to the room left.
        {{1000, 650, 0, 0, 1}, 1000, 650, 1000, 650},
        {{1000, 626, 10, 26, 1}, 990, 600, 990, 600},
        // Scaled: logical units that still fit in whole device pixels.
        {{2560, 1400, 0, 0, 2}, 1280, 700, 1024, 700},
        {{1501, 1001, 0, 0, 1.5}, 1000, 667, 1000, 667},
        // A work area that is not known changes nothing.
        {{0, 0, 0, 0, 1}, 1280, 800, 1024, 700},
    };
    for (const auto& c : cases) {
        const WindowConfig fitted = fit_to_work_area(main, c.area);
        // The minimum sizes are optional and are read directly here, which relies on main having
        // both set.
        EXPECT_EQ((std::array{fitted.width, fitted.height, *fitted.min_width, *fitted.min_height}),
                  (std::array{c.width, c.height, c.min_width, c.min_height}))
            << "case " << (&c - cases);
    }
    // A window without a minimum size gets none.
    WindowConfig bare;
    bare.width = 900;
    bare.height = 700;
    const WindowConfig fitted = fit_to_work_area(bare, {800, 600, 0, 0, 1});
    // The literals are written as doubles because the array type is deduced from them and must
    // match that of the fitted sizes.
    EXPECT_EQ((std::array{fitted.width, fitted.height}), (std::array{800.0, 600.0}));
    EXPECT_FALSE(fitted.min_width || fitted.min_height);
}

TEST(WindowPolicy, ZoomKeysZoomOnlyWindowsThatAllowIt) {
    FakeRun run;
    auto context = FakeRun::default_context();
    context.config.windows.front().zoom_hotkeys_enabled = true;
    WindowConfig quick;
    quick.label = "quick";
    quick.zoom_hotkeys_enabled = false;
    // Starts as true so that the check after the run fails if the callback stops early, for
    // example when the second window can't be created.
    bool quick_zoomed = true;
    run.run(Builder{}, [&](const ShellHandle& shell) {
        ASSERT_TRUE(shell.create_window(quick).has_value());
        auto& main_zoom = run.log->window_events.at("main").zoom_key;
        // The callback returns true when the window takes the key. From 1.0 the two steps in give
        // 1.10 and 1.25, and the reset gives 1.00, logged with two decimals.
        EXPECT_TRUE(main_zoom(ZoomStep::In));
        EXPECT_TRUE(main_zoom(ZoomStep::In));
        EXPECT_TRUE(main_zoom(ZoomStep::Reset));
        quick_zoomed = run.log->window_events.at("quick").zoom_key(ZoomStep::In);
    }, context);
    EXPECT_FALSE(quick_zoomed) << "the key goes on to the page";
    EXPECT_THAT(run.log->requests, ::testing::IsSupersetOf({"main:zoom:1.10", "main:zoom:1.25", "main:zoom:1.00"}));
    EXPECT_THAT(run.log->requests, ::testing::Not(::testing::Contains(::testing::StartsWith("quick:zoom"))));
}

// Closing reports success at once, but the window stays in the table until the event loop gets to
// it. After that, a Window copy still held by a caller is harmless to use: its requests return an
// error.
TEST(Runtime, CloseIsQueuedAndRequestsToAClosedWindowFail) {
    FakeRun run;
    bool there_after_request = false;
    run.run(Builder{}, [&](const ShellHandle& shell) {
        WindowConfig quick;
        quick.label = "quick";
        auto window = shell.create_window(quick);
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(window->close().has_value());
        there_after_request = shell.get_window("quick").has_value();
        // Posted after the close, so it runs once the window is gone. The Window is captured by
        // copy because the local one ends with the callback.
        runtime_of(shell)->platform().value()->post([window = *window] {
            EXPECT_FALSE(window.shell().get_window("quick").has_value());
            EXPECT_FALSE(window.hide().has_value());
        });
    });
    EXPECT_TRUE(there_after_request) << "the close waits for the event loop";
    EXPECT_THAT(run.log->requests, ::testing::Contains("quick:destroy"));
}

// From another thread a request is queued; one to a window that is not there
// says so at once.
TEST(Runtime, ARequestFromAnotherThreadFailsAtOnceForAWindowThatIsNotThere) {
    FakeRun run;
    Status to_main, to_nobody;
    run.run(Builder{}, [&](const ShellHandle& shell) {
        const Window main = *shell.get_window("main");
        // Built directly from the runtime and a label, since get_window gives nothing for a label
        // that isn't in the table.
        const Window nobody(runtime_of(shell), "nobody");
        // The join blocks the callback until both calls return, so hide must not wait for the
        // event loop to carry it out.
        std::thread([&] {
            to_main = main.hide();
            to_nobody = nobody.hide();
        }).join();
        // Drops what was logged so far. "main:hide" still appears afterwards, which shows that the
        // request was carried out after this point and not inside the call.
        run.log->requests.clear();
    });
    EXPECT_TRUE(to_main.has_value());
    ASSERT_FALSE(to_nobody.has_value());
    EXPECT_EQ(to_nobody.error().message, "no window labelled nobody");
    EXPECT_THAT(run.log->requests, ElementsAre("main:hide", fake::LoopEnded, "main:destroy"));
}

TEST(Runtime, CancelledCloseKeepsTheWindow) {
    FakeRun run;
    Builder builder;
    builder.add_window_event_handler([](const Window&, const WindowEvent& event) {
        // The handler is given other kinds of event as well, so it checks for a close request
        // before cancelling.
        if (event.is_close_request()) event.cancel_close();
    });
    bool still_there = false;
    run.run(std::move(builder), [&](const ShellHandle& shell) {
        run.log->window_events.at("main").close_requested();
        still_there = shell.get_window("main").has_value();
    });
    EXPECT_TRUE(still_there);
}

// The exception's text ends up in the run's error after "a handler failed: ", and the loop is
// asked to quit with code 101.
TEST(Runtime, AnExceptionLeavingAHandlerEndsTheRunAsAFatalError) {
    FakeRun run;
    Builder builder;
    builder.add_window_event_handler([](const Window&, const WindowEvent& event) {
        if (event.kind() == WindowEventKind::Focused) throw std::runtime_error("boom");
    });
    bool after = false;
    run.run(std::move(builder), [&](const ShellHandle& shell) {
        run.log->window_events.at("main").other(WindowEventKind::Focused);
        // Queued behind the failed event, so it would set the flag if the loop went on to another
        // task.
        runtime_of(shell)->post([&after] { after = true; });
    });
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message, "a handler failed: boom");
    EXPECT_THAT(run.log->requests, ::testing::Contains("quit:101"));
    EXPECT_FALSE(after) << "the loop stops after the current event";
}

// The last log entry is copied right after exit(7) returns. It must not be "quit:7" yet, while the
// finished run still gives 7 as its result.
TEST(Runtime, ExitIsQueuedSoTheCallerReturnsFirst) {
    FakeRun run;
    std::vector<std::string> seen;
    run.run(Builder{}, [&](const ShellHandle& shell) {
        shell.exit(7);
        seen.push_back(run.log->requests.back());
    });
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(*run.result, 7);
    EXPECT_NE(seen.at(0), "quit:7");
}

}  // namespace
}  // namespace selvaro::shell

// The program's handlers against the fake platform: which requests they send,
// in which order, to which window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "application.h"
#include "fake_platform.h"
#include "main_window.h"
#include "notices.h"
#include "tray.h"

namespace selvaro {
namespace {

using shell::ButtonState;
using shell::MouseButton;
using shell::TrayPointerEvent;
using ::testing::ElementsAre;
using fake::FakeRun;
using ::testing::IsEmpty;

// Starts the assembled application on a fake platform, plays user and window-manager actions into
// it, and compares the textual requests that come out, such as "main:show" or "notice". Steps
// given to run() fire callbacks recorded in the shared fake.log, and the handlers' requests come
// back as a list in the order they were made. Start-up failures take another path: a flag is set
// in the log before the run, and the error is read from fake.result afterwards. The Korean texts
// are compared literally, so a change of wording in the program has to be made here too.
const char* const BackgroundTitle = "AI Selvaro가 계속 실행 중입니다";
const char* const BackgroundBody =
    "창은 닫혔지만 알림 영역(시계 옆)에서 계속 동작합니다. 다시 열려면 트레이의 \"셀\" 아이콘을 클릭하거나 "
    "Ctrl+Shift+A를 누르세요.";
const char* const TestNoticeTitle = "알림이 정상 동작합니다";
const char* const TestNoticeBody =
    "법령 개정 알림은 매일 오전 9시에 자동으로 전송됩니다. 이 메시지가 보이면 알림 권한이 정상입니다.";

// Runs the assembled program on the fake platform; `steps` run once start-up
// has settled. Returns the requests made from then on.
class Program : public ::testing::Test {
protected:
    // The log belongs to the fixture and not to the run, so notices, tray and result can still be
    // inspected after this returns.
    std::vector<std::string> run(std::function<void(const shell::ShellHandle&)> steps) {
        return fake.requests_after_start(assemble_application().value(), std::move(steps));
    }

    // Fires the callback recorded for the window and makes no request itself, so what a test then
    // finds in the list comes from the handlers.
    void close_from_window_manager(const std::string& label) { fake.log->window_events.at(label).close_requested(); }

    FakeRun fake;
};

TEST_F(Program, ShowMainWindowRestoresShowsThenBringsToFront) {
    auto requests = run([this](const shell::ShellHandle& shell) {
        // A window already in front gets no requests, so it has to be put away first for all three
        // to appear.
        fake.log->put_away("main");
        show_main_window(shell);
    });
    EXPECT_THAT(requests, ElementsAre("main:restore", "main:show", "main:bring_to_front"));
}

TEST_F(Program, ShowMainWindowFromAnotherThreadIsQueuedInOrder) {
    auto requests = run([this](const shell::ShellHandle& shell) {
        fake.log->put_away("main");
        std::thread other([shell] {
            show_main_window(shell);
            show_main_window(shell);
        });
        // Joining inside the steps means that both calls must return without waiting for the steps
        // to end; otherwise this would hang.
        other.join();
    });
    // The second finds the window in front already.
    EXPECT_THAT(requests, ElementsAre("main:restore", "main:show", "main:bring_to_front"));
}

TEST(ShowMainWindow, WithoutMainDoesNothing) {
    FakeRun run;
    auto context = FakeRun::default_context();
    context.config.windows.clear();
    run.run(shell::Builder{}, [](const shell::ShellHandle& shell) { show_main_window(shell); }, context);
    // The whole log is compared here, not just the part after start-up, so the marker for the
    // loop's end has to be its sole entry.
    EXPECT_THAT(run.log->requests, ElementsAre(fake::LoopEnded));
}

TEST_F(Program, ClosingMainHidesItAndAnnouncesOnlyTheFirstTime) {
    auto requests = run([this](const shell::ShellHandle&) {
        close_from_window_manager("main");
        close_from_window_manager("main");
    });
    // The notice must come after the first hide, and the second close adds a hide alone.
    EXPECT_THAT(requests, ElementsAre("main:hide", "notice", "main:hide"));
    ASSERT_EQ(fake.log->notices.size(), 1u);
    EXPECT_EQ(fake.log->notices[0].title, BackgroundTitle);
    EXPECT_EQ(fake.log->notices[0].body, BackgroundBody);
}

TEST_F(Program, ClosingAnotherWindowDestroysItWithoutNotice) {
    auto requests = run([this](const shell::ShellHandle& shell) {
        shell::WindowConfig quick;
        quick.label = "quick";
        // ASSERT_TRUE returns only from this lambda: on failure the close is skipped, but the
        // checks after run() are still made.
        ASSERT_TRUE(shell.create_window(quick).has_value());
        close_from_window_manager("quick");
    });
    EXPECT_THAT(requests, ElementsAre("create:quick", "quick:destroy"));
    EXPECT_THAT(fake.log->notices, IsEmpty());
    EXPECT_FALSE(fake.runtime->has_window("quick"));
}

TEST_F(Program, OnlyCloseRequestsOfMainAreTurnedIntoHiding) {
    auto requests = run([this](const shell::ShellHandle&) {
        for (auto kind : {shell::WindowEventKind::Focused, shell::WindowEventKind::Moved,
                          shell::WindowEventKind::Resized, shell::WindowEventKind::FileDrop})
            fake.log->window_events.at("main").other(kind);
    });
    EXPECT_THAT(requests, IsEmpty());
    // A label that only resembles "main" is an ordinary window.
    bool cancelled = false;
    // The handler is called directly with a hand-made event. It would stop the close by setting
    // the flag behind the pointer, so a flag that stays false leaves "Main", with its capital
    // letter, to be closed as usual.
    const shell::Window lookalike(fake.runtime, "Main");
    main_window_close_handler()(lookalike, shell::WindowEvent(shell::WindowEventKind::CloseRequested, &cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_THAT(fake.log->notices, IsEmpty());
}

TEST_F(Program, TrayHasTooltipIconAndThreeItemsInOrder) {
    // No steps are needed, because the tray is set up during start-up and stays in the log.
    run([](const shell::ShellHandle&) {});
    ASSERT_TRUE(fake.log->tray.has_value());
    const auto& tray = *fake.log->tray;
    EXPECT_EQ(tray.tooltip, "AI Selvaro — 좌클릭하여 열기");
    EXPECT_FALSE(tray.menu_on_left_click);
    ASSERT_EQ(tray.menu.items.size(), 3u);
    const std::pair<const char*, const char*> expected[] = {
        {"show", "Selvaro 열기"}, {"notify_test", "알림 동작 확인"}, {"quit", "종료"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tray.menu.items[i].id, expected[i].first);
        EXPECT_EQ(tray.menu.items[i].text, expected[i].second);
        EXPECT_TRUE(tray.menu.items[i].enabled);
        EXPECT_FALSE(tray.menu.items[i].accelerator.has_value());
    }
    const auto& icon = FakeRun::default_context().default_window_icon;
    EXPECT_EQ(tray.icon.width, 32u);
    EXPECT_EQ(tray.icon.height, 32u);
    // The four-iterator form of std::equal compares the lengths as well, so a truncated icon does
    // not pass.
    EXPECT_TRUE(std::equal(tray.icon.rgba.begin(), tray.icon.rgba.end(), icon.rgba.begin(), icon.rgba.end()));
}

TEST_F(Program, TrayMenuItemsActByExactId) {
    auto requests = run([this](const shell::ShellHandle&) {
        fake.log->put_away("main");
        auto& menu = fake.log->tray_events.menu;
        menu("show");
        menu("notify_test");
        menu("notify_test");
        // The last three ids differ from real ones by case, by a trailing space or by being empty,
        // and must do nothing. A looser match would add a second set of "main:" requests or a
        // "quit:0" to the list.
        menu("Show");
        menu("quit ");
        menu("");
    });
    EXPECT_THAT(requests, ElementsAre("main:restore", "main:show", "main:bring_to_front", "notice", "notice"));
    ASSERT_EQ(fake.log->notices.size(), 2u);
    for (const auto& notice : fake.log->notices) {
        EXPECT_EQ(notice.title, TestNoticeTitle);
        EXPECT_EQ(notice.body, TestNoticeBody);
    }
}

TEST_F(Program, QuitEndsTheRunWithCodeZero) {
    auto requests = run([this](const shell::ShellHandle&) { fake.log->tray_events.menu("quit"); });
    EXPECT_THAT(requests, ElementsAre("quit:0"));
    ASSERT_TRUE(fake.result.has_value());
    EXPECT_EQ(*fake.result, 0);
}

TEST_F(Program, OnlyReleaseOfTheLeftButtonShowsTheMainWindow) {
    using Kind = TrayPointerEvent::Kind;
    // The first row is the one combination that shows the window. Each later row changes exactly
    // one of kind, button and state, so a failure points at the condition that was dropped.
    struct Case {
        TrayPointerEvent event;
        bool shows;
    } cases[] = {
        {{Kind::Click, MouseButton::Left, ButtonState::Up}, true},
        {{Kind::Click, MouseButton::Left, ButtonState::Down}, false},
        {{Kind::Click, MouseButton::Right, ButtonState::Up}, false},
        {{Kind::Click, MouseButton::Middle, ButtonState::Up}, false},
        {{Kind::DoubleClick, MouseButton::Left, ButtonState::Up}, false},
        {{Kind::Move, MouseButton::Left, ButtonState::Up}, false},
    };
    for (const auto& c : cases) {
        // Each case gets its own fake, so that requests and window state of one row cannot leak
        // into the next.
        FakeRun one;
        auto after = one.requests_after_start(assemble_application().value(), [&](const shell::ShellHandle&) {
            one.log->put_away("main");
            one.log->tray_events.pointer(c.event);
        });
        if (c.shows)
            EXPECT_THAT(after, ElementsAre("main:restore", "main:show", "main:bring_to_front"));
        else
            EXPECT_THAT(after, IsEmpty()) << "kind " << static_cast<int>(c.event.kind);
    }
}

TEST_F(Program, TrayFailureIsTheFatalSetupError) {
    fake.log->fail_tray = true;
    fake.run(assemble_application().value());
    ASSERT_FALSE(fake.result.has_value());
    // The platform's own text, "no session bus", comes last, behind the prefixes added on the way
    // up.
    EXPECT_EQ(fake.result.error().message,
              "Failed to setup app: error encountered during setup hook: no session bus");
}

TEST_F(Program, NoDisplayIsAFatalBuildError) {
    fake.log->fail_start = true;
    fake.run(assemble_application().value());
    ASSERT_FALSE(fake.result.has_value());
    EXPECT_EQ(fake.result.error().message, "error while running the application: no display");
    // The claim is requested before the display is needed, and nothing may follow it once the
    // start has failed.
    EXPECT_THAT(fake.log->requests, ElementsAre("claim"));
}

}  // namespace
}  // namespace selvaro

// The quick window, the global shortcut handler and the hand-over from a
// second copy, against the fake platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "application.h"
#include "config/config.h"
#include "config/origins.h"
#include "fake_platform.h"
#include "main_window.h"
#include "quick_window.h"
#include "shell/handover.h"
#include "shell/portal_session.h"
#include "shortcuts.h"

namespace selvaro {
namespace {

using shell::Key;
using shell::Modifier;
using shell::ModifierSet;
using shell::ShortcutEvent;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::IsEmpty;

std::vector<std::string> requests_of(fake::FakeRun& run, std::function<void(const shell::ShellHandle&)> steps) {
    return run.requests_after_start(assemble_application().value(), std::move(steps));
}

const ModifierSet ControlShift{Modifier::Control, Modifier::Shift};

TEST(Assembly, GuardFirstThenShortcutsThenWindowsAndTray) {
    fake::FakeRun run;
    run.run(assemble_application().value());
    ASSERT_GE(run.log->requests.size(), 4u);
    EXPECT_THAT(std::vector(run.log->requests.begin(), run.log->requests.begin() + 4),
                ElementsAre("claim", "grab:2", "create:main", "tray"));
    ASSERT_EQ(run.log->grabbed.size(), 2u);
    const auto& show = run.log->grabbed[0];
    const auto& quick = run.log->grabbed[1];
    EXPECT_EQ(std::tie(show.id, show.description), std::tie("show-main-window", "AI Selvaro 창 열기"));
    EXPECT_EQ(show.keys, (shell::Shortcut{ControlShift, Key::A}));
    EXPECT_EQ(std::tie(quick.id, quick.description), std::tie("quick-question", "AI Selvaro 빠른 질문"));
    EXPECT_EQ(quick.keys, (shell::Shortcut{ControlShift, Key::Q}));
}

// The desktop may bind fewer shortcuts than asked, at start or later: the user
// hears once about each shortcut and kind of limit, never again.
TEST(ShortcutLimits, EachIsToldOnceInOneNotice) {
    using Kind = shell::ShortcutLimit::Kind;
    fake::FakeRun run;
    auto requests = requests_of(run, [&](const shell::ShellHandle&) {
        const auto& limited = run.log->limit_report;
        limited({Kind::NotBound, {1}});
        limited({Kind::NotBound, {1}});
        limited({Kind::NotBound, {0, 1}});
        limited({Kind::OnlyInX11Programs, {0, 1}});
        limited({Kind::OnlyInX11Programs, {0, 1}});
        limited({Kind::NotBound, {0, 1, 7}});
        limited({Kind::PortalSessionLost, {0, 1}});
        limited({Kind::PortalSessionLost, {0, 1}});
    });
    EXPECT_THAT(requests, ElementsAre("notice", "notice", "notice", "notice"));
    ASSERT_EQ(run.log->notices.size(), 4u);
    const auto& quick_unbound = run.log->notices[0].body;
    EXPECT_THAT(quick_unbound, HasSubstr("AI Selvaro 빠른 질문 (Control+Shift+Q)"));
    EXPECT_THAT(quick_unbound, Not(HasSubstr("창 열기")));
    EXPECT_THAT(quick_unbound, HasSubstr("키보드 단축키"));
    EXPECT_THAT(run.log->notices[1].body, HasSubstr("AI Selvaro 창 열기 (Control+Shift+A)"));
    EXPECT_THAT(run.log->notices[1].body, Not(HasSubstr("빠른 질문")));
    const auto& fallback = run.log->notices[2].body;
    EXPECT_THAT(fallback, HasSubstr("X11"));
    EXPECT_THAT(fallback, HasSubstr("ai-selvaro --show"));
    EXPECT_THAT(fallback, HasSubstr("ai-selvaro --quick"));
    // After the portal's session was lost: the same way out, and why.
    const auto& lost = run.log->notices[3].body;
    EXPECT_THAT(lost, HasSubstr("연결을 끊고"));
    EXPECT_THAT(lost, HasSubstr("AI Selvaro 창 열기 (Control+Shift+A), AI Selvaro 빠른 질문 (Control+Shift+Q)"));
    EXPECT_THAT(lost, HasSubstr("X11"));
    EXPECT_THAT(lost, HasSubstr("ai-selvaro --show"));
    EXPECT_THAT(lost, Not(HasSubstr("제공하지 않아")));
}

// A closed portal session is replaced while the desktop had bound the
// shortcuts in it, up to a few times in a row without a shortcut used.
TEST(PortalSession, ClosedSessionsAreBoundAgainOrGivenUpOn) {
    using Step = shell::PortalSessionPolicy::Step;
    struct Event {
        enum { ClosedBound, ClosedUnbound, Used } what;
        std::optional<Step> step;  // for a close
    };
    const std::pair<const char*, std::vector<Event>> cases[] = {
        {"closed before the shortcuts were bound", {{Event::ClosedUnbound, Step::FallBack}}},
        {"closed again and again",
         {{Event::ClosedBound, Step::BindAgain}, {Event::ClosedBound, Step::BindAgain},
          {Event::ClosedBound, Step::BindAgain}, {Event::ClosedBound, Step::FallBack}}},
        {"used between the closes",
         {{Event::ClosedBound, Step::BindAgain}, {Event::ClosedBound, Step::BindAgain},
          {Event::ClosedBound, Step::BindAgain}, {Event::Used, {}}, {Event::ClosedBound, Step::BindAgain},
          {Event::ClosedBound, Step::BindAgain}}},
        {"a new session closed before its binding",
         {{Event::ClosedBound, Step::BindAgain}, {Event::ClosedUnbound, Step::FallBack}}},
    };
    for (const auto& [name, events] : cases) {
        shell::PortalSessionPolicy policy;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].what == Event::Used) {
                policy.shortcut_used();
                continue;
            }
            EXPECT_EQ(policy.session_closed(events[i].what == Event::ClosedBound), *events[i].step)
                << name << ", event " << i;
        }
    }
}

// The fallback is reported from inside the grab, while the services start:
// the notice still goes out, once, and the program starts as usual.
TEST(ShortcutLimits, ReportedDuringStartUpIsToldOnce) {
    fake::FakeRun run;
    run.log->limit_at_grab = shell::ShortcutLimit{shell::ShortcutLimit::Kind::OnlyInX11Programs, {0, 1}};
    run.run(assemble_application().value());
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    ASSERT_EQ(run.log->notices.size(), 1u);
    EXPECT_THAT(run.log->notices[0].body, HasSubstr("ai-selvaro --show"));
    EXPECT_THAT(run.log->requests, ::testing::Contains("create:main"));
    EXPECT_THAT(run.log->requests, ::testing::Contains("tray"));
}

TEST(Assembly, ASecondCopyEndsBeforeTouchingAnything) {
    using Message = std::pair<shell::UserMessageKind, std::string>;
    const std::string not_answering = config::make_app_config().texts.not_answering;
    const struct {
        shell::InstanceClaim::Role role;
        int status;
        std::vector<Message> messages;  // what the user is told on screen
    } cases[] = {
        {shell::InstanceClaim::Role::HandedOver, 0, {}},
        {shell::InstanceClaim::Role::Unanswered, shell::UnansweredExitStatus,
         {{shell::UserMessageKind::Warning, not_answering}}},
    };
    for (const auto& c : cases) {
        fake::FakeRun run;
        run.log->instance_role = c.role;
        run.run(assemble_application().value());
        ASSERT_TRUE(run.result.has_value());
        EXPECT_EQ(*run.result, c.status);
        EXPECT_THAT(run.log->requests, ElementsAre("claim"));
        EXPECT_EQ(run.log->user_messages, c.messages);
    }
}

TEST(Assembly, AShortcutHeldElsewhereStopsStartUpBeforeAnyWindow) {
    fake::FakeRun run;
    run.log->refuse_shortcuts = "HotKey already registered: Control+Shift+Q";
    run.run(assemble_application().value());
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message,
              "error while running the application: global-shortcut: HotKey already registered: Control+Shift+Q");
    EXPECT_THAT(run.log->requests, ElementsAre("claim"));
}

TEST(QuickWindow, IsCreatedWithItsSettingsThenBroughtBack) {
    fake::FakeRun run;
    auto requests = requests_of(run, [&](const shell::ShellHandle& shell) {
        open_quick_window(shell);
        run.log->put_away("quick");
        open_quick_window(shell);
    });
    EXPECT_THAT(requests, ElementsAre("create:quick", "quick:restore", "quick:show", "quick:bring_to_front"));
    const auto& quick = run.log->created.back();
    EXPECT_EQ(quick.label, "quick");
    EXPECT_EQ(quick.url, std::string(config::ServiceOrigin) + "/quick");
    EXPECT_EQ(quick.title, "빠른 질문 — AI Selvaro");
    EXPECT_EQ(quick.width, 480.0);
    EXPECT_EQ(quick.height, 160.0);
    EXPECT_EQ(quick.min_width, 360.0);
    EXPECT_EQ(quick.min_height, 120.0);
    EXPECT_FALSE(quick.resizable);
    EXPECT_FALSE(quick.decorations);
    EXPECT_TRUE(quick.always_on_top && quick.skip_taskbar && quick.center && quick.focus && quick.visible);
    EXPECT_TRUE(quick.drag_drop_enabled);
    EXPECT_FALSE(quick.zoom_hotkeys_enabled);
    EXPECT_FALSE(quick.devtools.has_value());
}

TEST(QuickWindow, AfterClosingTheNextPressMakesANewOne) {
    fake::FakeRun run;
    auto requests = requests_of(run, [](const shell::ShellHandle& shell) {
        open_quick_window(shell);
        (void)shell.get_window("quick")->close();
        shell::runtime_of(shell)->post([shell] { open_quick_window(shell); });
    });
    EXPECT_THAT(requests, ElementsAre("create:quick", "quick:destroy", "create:quick"));
}

TEST(GlobalShortcut, OnlyPressesOfTheTwoExactCombinationsAct) {
    struct Case {
        ModifierSet modifiers;
        Key key;
        ShortcutEvent::State state;
        std::vector<std::string> expected;
    };
    const auto Pressed = ShortcutEvent::State::Pressed;
    const auto Released = ShortcutEvent::State::Released;
    const Case cases[] = {
        {ControlShift, Key::A, Pressed, {"main:restore", "main:show", "main:bring_to_front"}},
        {ControlShift, Key::Q, Pressed, {"create:quick"}},
        {ControlShift, Key::A, Released, {}},
        {ControlShift, Key::Q, Released, {}},
        {{Modifier::Control, Modifier::Shift, Modifier::Alt}, Key::A, Pressed, {}},
        {{Modifier::Control}, Key::A, Pressed, {}},
        {ControlShift, Key::Z, Pressed, {}},
    };
    for (const auto& c : cases) {
        fake::FakeRun run;
        auto requests = requests_of(run, [&](const shell::ShellHandle& shell) {
            run.log->put_away("main");
            on_global_shortcut(shell, shell::Shortcut{c.modifiers, c.key}, ShortcutEvent{1, c.state});
        });
        EXPECT_EQ(requests, c.expected) << "modifiers " << int(c.modifiers.bits()) << " key " << int(c.key);
    }
}

// What the platform reports of the keys reaches the handler as one press per keystroke.
TEST(GlobalShortcut, KeyReportsOfTheGrabActOncePerKeystroke) {
    using shell::KeyReport;
    fake::FakeRun run;
    auto requests = requests_of(run, [&](const shell::ShellHandle&) {
        const auto& report = run.log->key_report;
        for (auto step : {KeyReport::Down, KeyReport::Repeat, KeyReport::Down, KeyReport::Up, KeyReport::Up})
            report(1, step);
        run.log->put_away("quick");
        report(1, KeyReport::Down);
    });
    EXPECT_THAT(requests, ElementsAre("create:quick", "quick:restore", "quick:show", "quick:bring_to_front"));
}

// Keys typed after a press belong to the window the press gives the focus to;
// the platform holds them only then.
TEST(GlobalShortcut, AskTheKeyboardHeldOnlyWhenAPressGivesAWindowTheFocus) {
    using shell::KeyReport;
    constexpr auto Hold = shell::KeyboardAfterReport::HoldUntilFocused;
    constexpr auto Free = shell::KeyboardAfterReport::Free;
    fake::FakeRun run;
    std::vector<shell::KeyboardAfterReport> after;
    auto requests = requests_of(run, [&](const shell::ShellHandle&) {
        const auto& report = run.log->key_report;
        for (auto step : {KeyReport::Down, KeyReport::Repeat, KeyReport::Up,  // a new quick window
                          KeyReport::Down, KeyReport::Up,                     // shown, not in front: brought there
                          KeyReport::Down, KeyReport::Up})                    // already in front
            after.push_back(report(1, step));
    });
    EXPECT_THAT(requests, ElementsAre("create:quick", "quick:bring_to_front"));
    EXPECT_THAT(after, ElementsAre(Hold, Free, Free, Hold, Free, Free, Free));
}

TEST(SecondInstance, ShowsMainAndClosesQuickThroughTheLoop) {
    fake::FakeRun run;
    bool answered = false;
    auto requests = requests_of(run, [&](const shell::ShellHandle& shell) {
        run.log->put_away("main");
        open_quick_window(shell);
        const std::vector<std::string> arguments{"/usr/bin/ai-selvaro", "a|b"};
        const auto data = shell::encode_handover("/home/user", arguments);
        run.log->handover_receiver(data, [&] { answered = true; });
    });
    EXPECT_THAT(requests, ElementsAre("create:quick", "main:restore", "main:show", "main:bring_to_front",
                                      "quick:destroy"));
    EXPECT_TRUE(answered);
    EXPECT_FALSE(BackgroundNoticeShown.load()) << "closing quick is not closing main";
}

// --show, --quick and --quit from a second copy do their action in place of
// the usual one; any other command line does the usual.
TEST(SecondInstance, CommandLineActionsReplaceTheUsualOne) {
    const std::vector<std::string> usual{"create:quick", "main:restore", "main:show", "main:bring_to_front",
                                         "quick:destroy"};
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"ai-selvaro", "--show"}, {"create:quick", "main:restore", "main:show", "main:bring_to_front"}},
        {{"ai-selvaro", "--quick"}, {"create:quick", "quick:restore", "quick:show", "quick:bring_to_front"}},
        {{"ai-selvaro", "--quit"}, {"create:quick", "quit:0"}},
        {{"ai-selvaro", "--quit", "--hidden"}, {"create:quick"}},
        {{"ai-selvaro", "--quit", "--show"}, usual},
        {{"ai-selvaro"}, usual},
        {{"ai-selvaro", "--quick", "--show"}, usual},
        {{"ai-selvaro", "--Quick"}, usual},
        {{"ai-selvaro", "quick"}, usual},
        {{"ai-selvaro", "--show=1"}, usual},
    };
    for (const auto& [arguments, expected] : cases) {
        fake::FakeRun run;
        auto requests = requests_of(run, [&](const shell::ShellHandle& shell) {
            open_quick_window(shell);
            run.log->put_away("main");
            run.log->put_away("quick");
            run.log->handover_receiver(shell::encode_handover("/", arguments), [] {});
        });
        EXPECT_EQ(requests, expected) << ::testing::PrintToString(arguments);
    }
}

TEST(FirstCopy, StartedWithACommandLineActionDoesItAfterStartUp) {
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"ai-selvaro", "--quick"}, {"create:main", "tray", "create:quick"}},
        // The new main window is on screen already: it is only brought to front.
        {{"ai-selvaro", "--show"}, {"create:main", "tray", "main:bring_to_front"}},
        {{"ai-selvaro", "--other"}, {"create:main", "tray"}},
    };
    for (const auto& [arguments, expected] : cases) {
        fake::FakeRun run;
        run.run(assemble_application(arguments).value());
        ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
        const auto& all = run.log->requests;
        const auto start = std::ranges::find(all, "create:main");
        const auto end = std::ranges::find(all, fake::LoopEnded);
        EXPECT_EQ(std::vector<std::string>(start, end), expected) << ::testing::PrintToString(arguments);
    }
}

}  // namespace
}  // namespace selvaro

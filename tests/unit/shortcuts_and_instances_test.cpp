// The quick window, the global shortcut handler and the hand-over from a
// second copy, against the fake platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/application.h"
#include "config/origins.h"
#include "fake_platform.h"
#include "shell/handover.h"
#include "windows/main_window.h"
#include "windows/quick_window.h"
#include "windows/shortcuts.h"

namespace selvaro {
namespace {

using shell::Key;
using shell::Modifier;
using shell::ModifierSet;
using shell::ShortcutEvent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> requests_of(fake::FakeRun& run, std::function<void(const shell::ShellHandle&)> steps) {
    return run.requests_after_start(assemble_application(), std::move(steps));
}

const ModifierSet ControlShift{Modifier::Control, Modifier::Shift};

TEST(Assembly, GuardFirstThenShortcutsThenWindowsAndTray) {
    fake::FakeRun run;
    run.run(assemble_application());
    ASSERT_GE(run.log->requests.size(), 4u);
    EXPECT_THAT(std::vector(run.log->requests.begin(), run.log->requests.begin() + 4),
                ElementsAre("claim", "grab:2", "create:main", "tray"));
    EXPECT_THAT(run.log->grabbed, ElementsAre(shell::Shortcut{ControlShift, Key::A}, shell::Shortcut{ControlShift, Key::Q}));
}

TEST(Assembly, ASecondCopyEndsBeforeTouchingAnything) {
    const struct {
        shell::InstanceClaim::Role role;
        int status;
    } cases[] = {
        {shell::InstanceClaim::Role::HandedOver, 0},
        {shell::InstanceClaim::Role::Unanswered, shell::UnansweredExitStatus},
    };
    for (const auto& c : cases) {
        fake::FakeRun run;
        run.log->instance_role = c.role;
        run.run(assemble_application());
        ASSERT_TRUE(run.result.has_value());
        EXPECT_EQ(*run.result, c.status);
        EXPECT_THAT(run.log->requests, ElementsAre("claim"));
    }
}

TEST(Assembly, AShortcutHeldElsewhereStopsStartUpBeforeAnyWindow) {
    fake::FakeRun run;
    run.log->refuse_shortcuts = "HotKey already registered: Control+Shift+Q";
    run.run(assemble_application());
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error().message,
              "error while running the application: global-shortcut: HotKey already registered: Control+Shift+Q");
    EXPECT_THAT(run.log->requests, ElementsAre("claim"));
}

TEST(QuickWindow, IsCreatedWithItsSettingsThenBroughtBack) {
    fake::FakeRun run;
    auto requests = requests_of(run, [](const shell::ShellHandle& shell) {
        open_quick_window(shell);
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
        shell.runtime()->post([shell] { open_quick_window(shell); });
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
        report(1, KeyReport::Down);
    });
    EXPECT_THAT(requests, ElementsAre("create:quick", "quick:restore", "quick:show", "quick:bring_to_front"));
}

TEST(SecondInstance, ShowsMainAndClosesQuickThroughTheLoop) {
    fake::FakeRun run;
    bool answered = false;
    auto requests = requests_of(run, [&](const shell::ShellHandle& shell) {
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

}  // namespace
}  // namespace selvaro

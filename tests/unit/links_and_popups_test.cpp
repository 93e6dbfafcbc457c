// Links for a new browsing context and the pop-ups pages open: the rule, where
// a pop-up goes, and the runtime carrying it out for the assembled program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "application.h"
#include "fake_platform.h"
#include "shell/links_and_popups.h"

namespace selvaro {
namespace {

using shell::KeysHeld;
using shell::MouseButton;
using shell::NavigationOutcome;
using shell::NavigationRequest;
using ::testing::ElementsAre;
using Kind = NavigationRequest::Kind;

constexpr KeysHeld None{};
constexpr KeysHeld Control{.control = true};
constexpr KeysHeld Shift{.shift = true};
constexpr KeysHeld Alt{.alt = true};
constexpr KeysHeld Meta{.meta = true};
constexpr KeysHeld ControlAlt{.control = true, .alt = true};

TEST(LinkRule, WhatBecomesOfEachClickAndRequest) {
    const auto Left = std::optional<MouseButton>(MouseButton::Left);
    const auto Middle = std::optional<MouseButton>(MouseButton::Middle);
    const std::optional<MouseButton> Keyboard;
    const auto Outside = NavigationOutcome::OpenWithDefaultHandler;
    const auto Proceed = NavigationOutcome::Proceed;
    const auto Refuse = NavigationOutcome::Refuse;
    const auto Popup = NavigationOutcome::OpenPopup;
    struct Case {
        Kind kind;
        const char* address;
        bool user;
        std::optional<MouseButton> button;
        KeysHeld keys;
        NavigationOutcome outcome;
    } cases[] = {
        // A link for a new window: the user's click opens it outside, the page's own opens nothing.
        {Kind::LinkNewWindow, "https://law.example/bill/1", true, Left, None, Outside},
        {Kind::LinkNewWindow, "http://law.example/", true, Left, None, Outside},
        {Kind::LinkNewWindow, "MAILTO:clerk@assembly.example", true, Left, None, Outside},
        {Kind::LinkNewWindow, "tel:+82-2-0000-0000", true, Keyboard, None, Outside},
        {Kind::LinkNewWindow, "https://law.example/", false, Left, None, Refuse},
        {Kind::LinkNewWindow, "ftp://law.example/file", true, Left, None, Refuse},
        {Kind::LinkNewWindow, "selvaro://localhost/index.html", true, Left, None, Refuse},
        {Kind::LinkNewWindow, "javascript:alert(1)", true, Left, None, Refuse},
        {Kind::LinkNewWindow, "https://law.example/", true, Middle, None, Refuse},
        {Kind::LinkNewWindow, "https://law.example/", true, Left, Alt, Refuse},
        {Kind::LinkNewWindow, "https://law.example/", true, Left, Meta, Refuse},
        // An ordinary link: Ctrl or Shift asks for a new context; anything else is the page's.
        {Kind::LinkClick, "https://law.example/", true, Left, Control, Outside},
        {Kind::LinkClick, "https://law.example/", true, Left, Shift, Outside},
        {Kind::LinkClick, "https://law.example/", true, Keyboard, Control, Outside},
        {Kind::LinkClick, "https://law.example/", false, Left, Control, Refuse},
        {Kind::LinkClick, "https://law.example/", true, Left, None, Proceed},
        {Kind::LinkClick, "https://law.example/", false, Left, None, Proceed},
        {Kind::LinkClick, "https://law.example/", true, Left, ControlAlt, Proceed},
        {Kind::LinkClick, "https://law.example/", true, Middle, Control, Proceed},
        {Kind::LinkClick, "ftp://law.example/", true, Left, Control, Proceed},
        {Kind::LinkClick, "selvaro://localhost/", true, Left, Shift, Proceed},
        // window.open: a pop-up on the user's click, nothing without one.
        {Kind::ScriptNewWindow, "https://id.example/sign-in", true, Left, None, Popup},
        {Kind::ScriptNewWindow, "about:blank", true, Left, None, Popup},
        {Kind::ScriptNewWindow, "selvaro://localhost/", true, Keyboard, None, Popup},
        {Kind::ScriptNewWindow, "https://id.example/sign-in", false, std::nullopt, None, Refuse},
        {Kind::ScriptNewWindow, "mailto:clerk@assembly.example", true, Left, None, Outside},
        {Kind::ScriptNewWindow, "mailto:clerk@assembly.example", false, Left, None, Refuse},
        // Reloads, forms, the page's own location changes.
        {Kind::Other, "https://law.example/", false, std::nullopt, None, Proceed},
    };
    for (const auto& c : cases) {
        const NavigationRequest request{
            .kind = c.kind, .address = c.address, .user_gesture = c.user, .button = c.button, .keys = c.keys};
        EXPECT_EQ(outcome_for(request, true), c.outcome)
            << c.address << " kind " << static_cast<int>(c.kind) << " user " << c.user;
        // Without the opener's link interception nothing goes outside; the rest stays.
        EXPECT_EQ(outcome_for(request, false), c.outcome == Outside ? Refuse : c.outcome) << c.address;
    }
}

TEST(PopupPlace, OverItsOpenerAtTheSizeAskedForWithinTheOpenersMonitor) {
    const shell::Screen screen{
        .monitors = {{.area = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}},
                     {.area = {1920, 0, 2560, 1440}, .work_area = {1920, 0, 2560, 1440}, .scale = 2.0}},
        .pointer = shell::Point{100, 100}};
    struct Case {
        shell::Rect opener;
        shell::PopupFeatures asked;
        shell::Rect place;
    } cases[] = {
        // Centred over the opener, at the default size, or at the size asked for.
        {{320, 140, 1280, 800}, {}, {560, 220, 800, 640}},
        {{320, 140, 1280, 800}, {.width = 500, .height = 600}, {710, 240, 500, 600}},
        // Kept inside the work area of the opener's monitor.
        {{0, 900, 400, 300}, {.width = 500, .height = 400}, {0, 640, 500, 400}},
        {{100, 100, 1280, 800}, {.width = 4000, .height = 3000}, {0, 0, 1920, 1040}},
        // Below the smallest a browser gives.
        {{320, 140, 1280, 800}, {.width = 10, .height = 20}, {910, 490, 100, 100}},
        // On the second monitor, in its units.
        {{2200, 100, 1600, 1000}, {.width = 400, .height = 300}, {2600, 300, 800, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(popup_place(c.opener, c.asked, screen), c.place) << c.opener.x << "," << c.opener.y;
}

// The assembled program on the fake platform, its main window showing the service.
class Navigation : public ::testing::Test {
protected:
    std::vector<std::string> after_start(std::function<void(shell::NativeWindowEvents& main)> steps) {
        return run.requests_after_start(assemble_application().value(), [&](const shell::ShellHandle&) {
            steps(run.log->window_events.at("main"));
        });
    }
    fake::FakeRun run;
};

const NavigationRequest UsersBlankLink{.kind = Kind::LinkNewWindow,
                                       .address = "https://law.example/bill/2",
                                       .user_gesture = true,
                                       .button = MouseButton::Left};
const NavigationRequest UsersSignInPopup{.kind = Kind::ScriptNewWindow,
                                         .address = "http://localhost:47815/sign-in",
                                         .user_gesture = true,
                                         .button = MouseButton::Left};

TEST_F(Navigation, AUsersLinkOpensOnceOutsideAndTheWindowKeepsItsPage) {
    shell::NavigationAnswer answer{.proceed = true};
    const auto requests = after_start([&](shell::NativeWindowEvents& main) { answer = main.navigation(UsersBlankLink); });
    EXPECT_FALSE(answer.proceed);
    EXPECT_EQ(answer.popup, nullptr);
    EXPECT_THAT(requests, ElementsAre("open:https://law.example/bill/2"));
}

TEST_F(Navigation, APopupIsAWindowOfItsOwnShownOverItsOpenerOnceReadyAndGoneWhenClosed) {
    run.log->screen = {.monitors = {{.area = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1080}}}};
    const auto requests = after_start([&](shell::NativeWindowEvents& main) {
        run.log->places["main"] = {320, 140, 1280, 800};  // where the user put it
        const auto answer = main.navigation(UsersSignInPopup);
        ASSERT_NE(answer.popup, nullptr);
        EXPECT_EQ(answer.popup, run.log->windows.at("popup-1"));
        const auto& popup = run.log->created.back();
        EXPECT_EQ(popup.url, "http://localhost:47815/sign-in");
        EXPECT_FALSE(popup.visible);
        EXPECT_TRUE(popup.resizable);
        EXPECT_TRUE(popup.decorations);
        EXPECT_TRUE(popup.find_in_page);
        EXPECT_FALSE(popup.drag_drop_enabled);  // the page's own drops, as in main
        EXPECT_EQ(popup.placement, shell::WindowPlacement::AsConfigured);  // nothing remembered of it

        auto& events = run.log->window_events.at("popup-1");
        events.popup_ready({.width = 480, .height = 600});
        events.close_requested();  // the page's window.close(), or the user's
    });
    EXPECT_THAT(requests, ElementsAre("create:popup-1 of main", "popup-1:move_to:720,240,480x600", "popup-1:show",
                                      "popup-1:bring_to_front", "popup-1:destroy"));
}

TEST_F(Navigation, NothingOpensWithoutTheUsersGestureAndOrdinaryLinksAreThePages) {
    std::vector<shell::NavigationAnswer> answers;
    const auto requests = after_start([&](shell::NativeWindowEvents& main) {
        for (auto request : {UsersBlankLink, UsersSignInPopup}) {
            request.user_gesture = false;
            answers.push_back(main.navigation(request));
        }
        answers.push_back(main.navigation({.kind = Kind::LinkClick,
                                           .address = "https://law.example/",
                                           .user_gesture = true,
                                           .button = MouseButton::Left}));
    });
    EXPECT_THAT(requests, ElementsAre());
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[0].proceed || answers[0].popup || answers[1].proceed || answers[1].popup);
    EXPECT_TRUE(answers[2].proceed);
}

TEST_F(Navigation, APopupsPagesAreRefusedEveryShellCommand) {
    const std::string page = "http://localhost:47815/sign-in";
    std::vector<std::pair<std::string, bool>> answers;
    after_start([&](shell::NativeWindowEvents& main) {
        ASSERT_NE(main.navigation(UsersSignInPopup).popup, nullptr);
        for (const std::string command : {"plugin:window|title", "plugin:opener|open_url", "greet"}) {
            const auto message =
                shell::Json{{"token", "t"}, {"id", 1}, {"command", command}, {"args", {{"name", "x"}, {"url", page}}}};
            run.log->bridge.on_message(
                message.dump(), {.document_url = page, .web_view_url = page, .top_frame = true, .label = "popup-1"},
                [&](const std::string& text) {
                    const auto reply = shell::Json::parse(text);
                    answers.emplace_back(command, reply.at("ok").get<bool>());
                    if (command != "greet") {
                        EXPECT_EQ(reply.at("value"), "Command " + command + " not allowed by ACL");
                    }
                });
        }
    });
    // The program's own command answers every page, as in any window.
    EXPECT_THAT(answers, ElementsAre(std::pair{std::string("plugin:window|title"), false},
                                     std::pair{std::string("plugin:opener|open_url"), false},
                                     std::pair{std::string("greet"), true}));
}

}  // namespace
}  // namespace selvaro

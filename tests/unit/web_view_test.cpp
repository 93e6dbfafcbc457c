// The Windows backend's web-view layer against doubles of the system web
// view's objects: settings per window, the scripts, the own origin and the
// bridge, the environment's start, and the slots of the declared interfaces.

#include "shell/win32/web_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "application.h"
#include "config/config.h"
#include "fake_platform.h"
#include "quick_window.h"
#include "shell/page_scripts.h"
#include "shell/win32/downloads.h"
#include "shell/win32/own_origin.h"
#include "shell/win32/web_view_panel.h"
#include "shell/win32/webview_runtime.h"
#include "webview2_fakes.h"

namespace selvaro::shell::win32 {
namespace {

using fakes::FakeController;
using fakes::FakeDownloadArgs;
using fakes::FakeEnvironment;
using fakes::FakeKeyArgs;
using fakes::FakeMessageArgs;
using fakes::FakeRequestArgs;
using fakes::FakeResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Json = nlohmann::json;

// The two kinds of caller the bridge tests set against each other. RemotePage is expected to be
// seen as PageOrigin::Kind::Remote with its trailing slash kept, while LocalPage lies under the
// program's own origin, the one the request filter covers.
constexpr std::wstring_view RemotePage = L"https://ai.selvaro.kr/";
constexpr std::wstring_view LocalPage = L"http://selvaro.localhost/index.html";

// The default loop for bridge_to: it runs the posted task inside the call that posts it, so an
// answer is already in the fake's list when post() returns. BridgeAnswers passes a queue instead,
// to see what happens between the posting and the running.
void run_at_once(std::function<void()> task) { task(); }

// The bridge of a program whose every call goes to on_call, with this platform's own origin.
PageBridge bridge_to(std::function<void(PageCall&)> on_call, LoopPoster to_loop = run_at_once) {
    const auto core = std::make_shared<const PageBridgeCore>(HostOwnOrigin, std::move(on_call), std::move(to_loop));
    // The bound function holds the shared_ptr, not a bare pointer, so the core lives as long as
    // any copy of on_message. With a bare pointer it would be gone as soon as bridge_to returns.
    // The bridge gets no scripts and no own-origin hook here.
    return {.on_message = std::bind_front(&PageBridgeCore::receive, core)};
}

// Builds the context on the first call and keeps it until the process ends, so references into it
// stay valid between tests. serve() and stored_script_key() must read the same asset table, or a
// key found by one might not be found by the other.
const AppContext& app_context() {
    static const AppContext context = config::make_app_context();
    return context;
}

// Answers a path as the program would, from its own assets and its own content security policy.
// The own-origin tests use it twice: behind the hook, and directly to work out the expected body
// and policy, so no expected page text is written into the tests.
AssetResponse serve(std::string_view path) {
    return serve_stored_asset(*app_context().assets, app_context().config.security.csp, path);
}

// The stored script's key; its name changes when the page is built anew.
std::string stored_script_key() {
    // Takes the first key with both the prefix and the ending, so a stylesheet beside the script
    // under the same prefix does not match. The key is copied into a string of the caller's own.
    for (const auto& [key, asset] : app_context().assets->table)
        if (key.starts_with("/assets/index-") && key.ends_with(".js")) return std::string(key);
    // Without a stored script the key is empty, and with_script then replaces its placeholder with
    // nothing.
    return {};
}

// Makes the web view under test from the two doubles. It is given their addresses and closes the
// controller when it ends, so a test must declare the environment and controller before the web
// view: locals are destroyed in reverse order, which ends the web view first.
std::unique_ptr<WebView> attach(FakeEnvironment& environment, FakeController& controller,
                                const WebViewSettings& settings, const PageBridge& bridge) {
    auto attached = WebView::attach(&environment, &controller, settings, bridge);
    EXPECT_TRUE(attached.has_value()) << (attached ? "" : attached.error().message);
    // EXPECT_TRUE above records a failure but does not leave the function; an ASSERT could not be
    // used, since it needs a function returning void. A failed attach therefore gives null, which
    // callers must check before they use the web view.
    return attached ? std::move(*attached) : nullptr;
}

// The page at `document` posts text, as bridge.js does.
void post(FakeController& controller, std::wstring_view document, std::optional<std::string> text) {
    // An empty optional stands for a message that was not posted as a string. The arguments live
    // on this function's stack, so a handler that needs them later has to copy what it wants
    // before Invoke returns.
    FakeMessageArgs args{std::wstring(document), std::move(text)};
    // A failed ASSERT here leaves post() alone, not the test that called it. The test goes on and
    // fails at its own check of the answers.
    ASSERT_TRUE(controller.web_view.message_handler);
    EXPECT_EQ(controller.web_view.message_handler->Invoke(&controller.web_view, &args), S_OK);
}

// Builds the text of a well-formed call. The token and id come back unchanged in the answer, which
// is how the page can match an answer to its call; tests that need a malformed call write the text
// by hand or change this one.
std::string call_text(std::int64_t id, std::string_view command, const Json& args, std::string token = "token-1") {
    return Json{{"token", std::move(token)}, {"id", id}, {"command", command}, {"args", args}}.dump();
}

// ---- settings and scripts ------------------------------------------------------------

struct WindowSettingsCase {
    // Names the case: the suite's last argument turns it into the end of the test's name, so it
    // has to be unique and made of letters, digits or underscores.
    const char* window;
    WindowConfig config;
    // Declared BOOL like the value handed to the controller, so TRUE and FALSE are compared as the
    // platform passes them.
    BOOL external_drop;
};

class WindowSettings : public ::testing::TestWithParam<WindowSettingsCase> {};

// The per-window settings travel from WindowConfig through WebViewSettings::for_window to two
// places: four of the checked values land on the web view's settings object, the external drop on
// the controller. Reading them with at() has no fallback, so a setting missing from the record
// fails the test instead of passing as FALSE.
TEST_P(WindowSettings, AreAppliedToTheWebViewAndItsController) {
    const auto& expected = GetParam();
    FakeEnvironment environment;
    FakeController controller;
    const auto web_view = attach(environment, controller, WebViewSettings::for_window(expected.config), PageBridge{});
    ASSERT_TRUE(web_view);

    const auto& values = controller.web_view.settings.values;
    EXPECT_EQ(values.at("AreDevToolsEnabled"), FALSE);
    EXPECT_EQ(values.at("IsZoomControlEnabled"), FALSE) << "the window decides on zoom keys";
    EXPECT_EQ(values.at("AreHostObjectsAllowed"), FALSE);
    EXPECT_EQ(values.at("IsWebMessageEnabled"), TRUE);
    EXPECT_EQ(controller.external_drop, expected.external_drop);
}

// The main window's configuration is the first in the program's window list, so reordering that
// list changes what this case tests. The configuration is copied into the case, because the
// context it is read from is a temporary that ends with the expression.
INSTANTIATE_TEST_SUITE_P(
    BothWindows, WindowSettings,
    // Main takes no drop itself: the page's own drag and drop gets what is dropped.
    ::testing::Values(WindowSettingsCase{"main", config::make_app_context().config.windows.at(0), TRUE},
                      WindowSettingsCase{"quick", quick_window_config("https://ai.selvaro.kr"), FALSE}),
    [](const auto& info) { return std::string(info.param.window); });

// ---- new browsing contexts ---------------------------------------------------------

using fakes::FakeNewWindowRequest;

// A window that only stands for the pop-up the runtime made.
struct StandInPopup final : NativeWindow {
    // The bodies do nothing because the tests look at the address of this object alone: it goes in
    // as NewWindows::popup and has to come out in the adopted list. A new pure virtual function in
    // NativeWindow needs an override here before this file compiles.
    WindowState state() const override { return {}; }
    Status restore() override { return {}; }
    Status show() override { return {}; }
    Status bring_to_front() override { return {}; }
    Status hide() override { return {}; }
    Status minimize() override { return {}; }
    double zoom_level() const override { return 1.0; }
    void set_zoom_level(double) override {}
    Rect place() const override { return {}; }
    Status move_to(const Rect&) override { return {}; }
    void load(const std::string&) override {}
    void reload() override {}
    void destroy() override {}
    void rest() override {}
    void wake() override {}
    void watch_network() override {}
    void stop_holding_keys() override {}
};

// A web view whose new-window requests go to a stand-in of the runtime,
// which answers with `popup` (none: opened outside, or refused).
struct NewWindows {
    // Both callbacks are put into the settings before attach, as the web view receives them there.
    // They capture this, so a NewWindows must stay where it was made and not be copied or moved.
    NewWindows() {
        settings.navigation = [this](const NavigationRequest& request) {
            asked.push_back(request);
            // Reads popup at the time of the request, not when the struct is made, so a test can
            // set it after construction. Null, the default, answers that there is no pop-up window
            // for this request.
            return NavigationAnswer{.popup = popup};
        };
        // Stands for the window that takes over the request. The order matters in WebView2: the
        // new window has to be set before the deferral is completed, because completing it lets
        // the runtime go on with whatever was set by then.
        settings.adopt_popup = [this](NativeWindow& window, ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request,
                                      ComPtr<ICoreWebView2Deferral> deferral, const PopupFeatures& features) {
            adopted.push_back(&window);
            asked_size = features;
            (void)request->put_NewWindow(&controller.web_view);  // as the pop-up's web view does once made
            (void)deferral->Complete();
        };
        web_view = attach(environment, controller, settings, PageBridge{});
    }
    // Plays the runtime raising the event. The handler runs inside this call, so the recorded
    // requests and the state of args can be checked as soon as it returns.
    void request(FakeNewWindowRequest& args) {
        controller.web_view.new_window_handler->Invoke(&controller.web_view, &args);
    }
    // The order of these members counts. They are destroyed from the last to the first, so
    // web_view ends while the environment, the controller and the settings made for it still
    // exist.
    FakeEnvironment environment;
    FakeController controller;
    WebViewSettings settings{.label = "main"};
    std::unique_ptr<WebView> web_view;
    std::vector<NavigationRequest> asked;
    // Not owned: the test keeps the window alive for as long as requests are made.
    NativeWindow* popup = nullptr;
    std::vector<NativeWindow*> adopted;
    // Holds the features of the last adopted request; each adoption overwrites it.
    PopupFeatures asked_size;
};

// The cases show what decides the kind. The first two rows differ in the user's gesture alone and
// both stay LinkNewWindow, so the gesture does not count; a size makes the third a
// ScriptNewWindow, and the empty page makes the fourth one even without a size.
TEST(WebViewNewWindows, EveryRequestIsTheRuntimesAndNothingOfTheWebViewsOwnOpens) {
    struct Case {
        const wchar_t* uri;
        bool user;
        std::optional<std::pair<UINT32, UINT32>> size;
        NavigationRequest::Kind kind;
    } cases[] = {
        // No features asked for: a link for a new window (target "_blank", or Ctrl held).
        {L"https://law.example/bill/1", true, std::nullopt, NavigationRequest::Kind::LinkNewWindow},
        {L"https://law.example/bill/1", false, std::nullopt, NavigationRequest::Kind::LinkNewWindow},
        // A size, or an empty page to write into: window.open.
        {L"https://id.example/sign-in", true, std::pair{480u, 600u}, NavigationRequest::Kind::ScriptNewWindow},
        {L"about:blank", true, std::nullopt, NavigationRequest::Kind::ScriptNewWindow},
    };
    for (const auto& c : cases) {
        // A fresh web view for each row, so that exactly one recorded request belongs to the row
        // being checked.
        NewWindows windows;
        FakeNewWindowRequest args;
        args.uri = c.uri;
        args.user_initiated = c.user;
        args.features.size = c.size;
        windows.request(args);
        ASSERT_EQ(windows.asked.size(), 1u);
        const auto& asked = windows.asked[0];
        // The runtime gives the address in UTF-16 and the window hears it in UTF-8, so the
        // expected text goes through the same conversion.
        EXPECT_EQ(asked.address, to_utf8(c.uri));
        EXPECT_EQ(asked.user_gesture, c.user);
        EXPECT_EQ(asked.kind, c.kind);
        // Opened outside or refused: handled here, with no window of the web view's own.
        EXPECT_EQ(args.handled, std::optional<bool>(true));
        // No new window is set and no deferral is taken, so the request is settled when the
        // handler returns. A deferral left open here would keep the runtime waiting for an answer
        // nobody gives.
        EXPECT_EQ(args.new_window, nullptr);
        EXPECT_FALSE(args.deferred);
    }
}

// The counterpart of the test before: with a window in the answer, the request goes on to
// adopt_popup and is not marked as handled. The requested 480 by 600 starts as the event's window
// features and has to arrive as the width and height of PopupFeatures, in that order.
TEST(WebViewNewWindows, APopupTakesTheRequestWithTheSizeAskedFor) {
    NewWindows windows;
    StandInPopup popup;
    windows.popup = &popup;
    FakeNewWindowRequest args;
    args.uri = L"http://localhost:47815/sign-in";
    args.features.size = std::pair{480u, 600u};
    windows.request(args);
    EXPECT_THAT(windows.adopted, ElementsAre(&popup));
    EXPECT_EQ(windows.asked_size.width, 480);
    EXPECT_EQ(windows.asked_size.height, 600);
    EXPECT_TRUE(args.deferred);
    EXPECT_TRUE(args.deferral.completed);
    EXPECT_EQ(args.new_window, &windows.controller.web_view);
    EXPECT_FALSE(args.handled.has_value()) << "a request the pop-up takes is not handled away";
}

// Covers the two things a page can do to its own pop-up: change its title and ask to be closed.
// Both events are raised with null arguments, so the handlers have to work without them; the title
// is read from the web view itself.
TEST(WebViewNewWindows, APopupsPageNamesAndClosesItsWindow) {
    FakeEnvironment environment;
    FakeController controller;
    std::vector<std::string> titles;
    int closes = 0;
    const auto web_view = attach(environment, controller,
                                 {.label = "popup-1",
                                  .title_changed = [&](const std::string& title) { titles.push_back(title); },
                                  .closed_by_page = [&] { ++closes; }},
                                 PageBridge{});
    ASSERT_TRUE(web_view);
    // Set before the event is raised, because the event carries no text. The title is wide here
    // and expected as UTF-8 below, so a title outside ASCII also checks the conversion.
    controller.web_view.title = L"전자 서명";
    controller.web_view.title_handler->Invoke(&controller.web_view, nullptr);
    controller.web_view.close_handler->Invoke(&controller.web_view, nullptr);
    EXPECT_THAT(titles, ElementsAre("전자 서명"));
    EXPECT_EQ(closes, 1);
}

TEST(WebViewNewWindows, APopupsWebViewGoesToTheRequestOnlyOnceItsScriptsAreIn) {
    FakeEnvironment environment;
    FakeController controller;
    // Has to be set before attach, because attaching is what adds the scripts. From then on the
    // fake withholds its confirmations until confirm_scripts() is called.
    controller.web_view.confirm_scripts_at_once = false;
    const auto web_view =
        attach(environment, controller, {.label = "popup-1"}, PageBridge{.scripts = {NotificationInterfaceScript}});
    ASSERT_TRUE(web_view);
    std::vector<ICoreWebView2*> given;
    // The callback is kept, not called, while scripts are outstanding. A script added to a web
    // view affects documents created afterwards, so handing the web view over too early could let
    // the pop-up's first page load without the bridge.
    web_view->adopt([&](ICoreWebView2* core) { given.push_back(core); });
    EXPECT_TRUE(given.empty());
    controller.web_view.confirm_scripts();
    EXPECT_THAT(given, ElementsAre(&controller.web_view));
    EXPECT_TRUE(controller.web_view.loads.empty()) << "a pop-up loads nothing of its own";
}

// Holds Ctrl in the thread's keyboard state, as GetKeyState sees it, while alive.
class ControlHeld {
public:
    // Starts from the real keyboard state and changes one entry, so the other keys stay as they
    // were. In this table the high bit, 0x80, means that the key is down.
    ControlHeld() {
        GetKeyboardState(saved_.data());
        auto held = saved_;
        held[VK_CONTROL] = 0x80;
        SetKeyboardState(held.data());
    }
    // Runs however the block is left, so Ctrl does not stay down for the tests that follow on this
    // thread.
    ~ControlHeld() { SetKeyboardState(saved_.data()); }

private:
    // One byte for each of the 256 virtual keys, the size that GetKeyboardState and
    // SetKeyboardState work with.
    std::array<BYTE, 256> saved_{};
};

// Follows a key from the controller's accelerator event to the window's zoom_key callback and
// back. The callback's answer decides whether the key is marked as handled; window_zooms is
// captured by reference so that the test can change that answer while the web view lives.
TEST(WebViewKeys, CtrlWithZoomKeysGoesToTheWindowThatDecides) {
    FakeEnvironment environment;
    FakeController controller;
    std::vector<ZoomStep> asked;
    bool window_zooms = true;
    WebViewSettings settings{.label = "main", .zoom_key = [&](ZoomStep step) {
                                 asked.push_back(step);
                                 return window_zooms;
                             }};
    const auto web_view = attach(environment, controller, settings, PageBridge{});
    ASSERT_TRUE(web_view && controller.key_handler);
    // Sends one key event and returns whether it was marked as handled, which keeps it from the
    // page. The event itself is expected to succeed with S_OK in both cases.
    const auto press = [&](UINT key, COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) {
        FakeKeyArgs args(kind, key);
        EXPECT_EQ(controller.key_handler->Invoke(&controller, &args), S_OK);
        return args.handled;
    };

    EXPECT_FALSE(press(VK_OEM_PLUS)) << "without Ctrl the key is the page's";
    EXPECT_FALSE(press(VK_F3)) << "F3 finds the next match in the web view's find bar";
    {
        // The event arguments are given only the kind and the key, so Ctrl is read from the
        // thread's keyboard state. The guard lives as long as this block.
        const ControlHeld control;
        EXPECT_TRUE(press(VK_OEM_PLUS));
        EXPECT_TRUE(press(VK_SUBTRACT));
        EXPECT_TRUE(press('0'));
        EXPECT_FALSE(press('A'));
        EXPECT_FALSE(press('F')) << "Ctrl+F opens the web view's own find bar";
        EXPECT_FALSE(press(VK_OEM_PLUS, COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP));
        window_zooms = false;
        EXPECT_FALSE(press(VK_ADD)) << "a window without zoom keys leaves the key to the page";
    }
    // Nine presses lead to four questions. The two keys without Ctrl, the two letters and the
    // key-up are sorted out before the window is asked; VK_ADD is asked about although the window
    // then declines it, hence the second ZoomStep::In.
    EXPECT_THAT(asked, ElementsAre(ZoomStep::In, ZoomStep::Out, ZoomStep::Reset, ZoomStep::In));

    // The same factor has to reach the controller and be read back through the web view: 1.25
    // stands for 125 percent, not for a step.
    web_view->set_zoom_level(1.25);
    EXPECT_DOUBLE_EQ(controller.zoom, 1.25);
    EXPECT_DOUBLE_EQ(web_view->zoom_level(), 1.25);
}

// Checks two halves of one path. First the assembled program runs on the fake platform to show
// which scripts it puts into its bridge; then a web view gets a bridge with two made-up scripts,
// which shows the order it adds them in.
TEST(WebViewScripts, TheBridgeComesFirstThenTheShellsScriptsInOrder) {
    fake::FakeRun run;
    run.run(assemble_application().value());
    // A reference into the run's log, so run has to stay alive while the bridge is used.
    const PageBridge& bridge = run.log->bridge;
    ASSERT_THAT(bridge.scripts, ::testing::ElementsAre(NotificationInterfaceScript));

    FakeEnvironment environment;
    FakeController controller;
    const auto web_view =
        attach(environment, controller, {.label = "main"}, PageBridge{.scripts = {"first();", "second();"}});
    ASSERT_TRUE(web_view);
    const auto& scripts = controller.web_view.scripts;
    // Two scripts were given and three are found: the web view puts the bridge's own script in
    // front by itself. A PageBridge therefore lists just the scripts that come after it.
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], bridge_page_script(BridgeChannelScript));
    EXPECT_THAT(scripts[0], HasSubstr("__selvaroBridge"));
    EXPECT_EQ(scripts[1], "first();");
    EXPECT_EQ(scripts[2], "second();");
}

// The first two calls to navigate succeed although nothing is loaded yet. The web view remembers
// one waiting address, so the second replaces the first and the first is not loaded at all; once
// the scripts are confirmed, a later navigate goes straight through.
TEST(WebViewLoads, WaitUntilTheWebViewConfirmedEveryScript) {
    FakeEnvironment environment;
    FakeController controller;
    // Set before attach, which is when the scripts are added and would otherwise be confirmed at
    // once.
    controller.web_view.confirm_scripts_at_once = false;
    const PageBridge bridge{.scripts = {NotificationInterfaceScript}};
    const auto web_view = attach(environment, controller, {.label = "main"}, bridge);
    ASSERT_TRUE(web_view);

    ASSERT_TRUE(web_view->navigate("https://ai.selvaro.kr/first"));
    ASSERT_TRUE(web_view->navigate("https://ai.selvaro.kr/"));
    EXPECT_TRUE(controller.web_view.loads.empty());
    controller.web_view.confirm_scripts();
    EXPECT_THAT(controller.web_view.loads, ::testing::ElementsAre("https://ai.selvaro.kr/"));

    ASSERT_TRUE(web_view->navigate("https://ai.selvaro.kr/quick"));
    EXPECT_THAT(controller.web_view.loads,
                ::testing::ElementsAre("https://ai.selvaro.kr/", "https://ai.selvaro.kr/quick"));
}

// Bounds and focus are passed on to the controller, and the end of the web view closes it. The
// controller is a local of the test and not owned by the web view, so it can still be asked
// whether it was closed.
TEST(WebViewLifetime, EndingTheWebViewClosesItsController) {
    FakeEnvironment environment;
    FakeController controller;
    auto web_view = attach(environment, controller, {.label = "main"}, PageBridge{});
    ASSERT_TRUE(web_view);
    web_view->set_bounds(RECT{0, 0, 1280, 800});
    web_view->focus();
    EXPECT_EQ(controller.bounds->right, 1280);
    EXPECT_EQ(controller.focus_moves, 1);
    EXPECT_FALSE(controller.closed);
    // Ends the web view early, so that the effect of its destructor can be seen while the test
    // still runs.
    web_view.reset();
    EXPECT_TRUE(controller.closed);
}

// A window hidden in the tray keeps its page on little memory, told once per change.
TEST(WebViewMemory, AHiddenWebViewAimsAtLowMemoryAndAShownOneAtNormal) {
    FakeEnvironment environment;
    FakeController controller;
    auto web_view = attach(environment, controller, {.label = "main"}, PageBridge{});
    ASSERT_TRUE(web_view);
    // A reference to the fake's growing list, so each check below sees the targets set up to that
    // point.
    const auto& targets = controller.web_view.memory_targets;
    // The four calls false, false, true, true give two entries, low and then normal. The first
    // false already counts as a change on a web view that was not shown before, while a repeated
    // value adds nothing.
    web_view->set_visible(false);
    web_view->set_visible(false);  // resized while hidden
    EXPECT_EQ(controller.visible, FALSE);
    EXPECT_THAT(targets, ElementsAre(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW));
    web_view->set_visible(true);
    web_view->set_visible(true);
    EXPECT_EQ(controller.visible, TRUE);
    EXPECT_THAT(targets, ElementsAre(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW,
                                     COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL));
}

// The memory target belongs to a later interface of the web view, ICoreWebView2_19, which an older
// runtime does not offer. Hiding and showing must not depend on it, so the visibility still
// changes and no target is recorded.
TEST(WebViewMemory, ARuntimeWithoutTheSettingIsStillHiddenAndShown) {
    FakeEnvironment environment;
    FakeController controller;
    controller.web_view.has_memory_target = false;
    auto web_view = attach(environment, controller, {.label = "main"}, PageBridge{});
    ASSERT_TRUE(web_view);
    web_view->set_visible(false);
    EXPECT_EQ(controller.visible, FALSE);
    web_view->set_visible(true);
    EXPECT_EQ(controller.visible, TRUE);
    EXPECT_THAT(controller.web_view.memory_targets, IsEmpty());
}

// Resting in the tray: made invisible first, then suspended; resumed before the
// window shows it again. A refusal leaves the page running, and nothing breaks.
TEST(WebViewRest, IsInvisibleThenSuspendedAndResumedBeforeItIsShown) {
    // Both outcomes expect the same record: a refused suspension is still an attempt, and resume
    // follows it all the same. The window can therefore call the pair without first finding out
    // whether the page was really suspended.
    for (const bool refused : {false, true}) {
        FakeEnvironment environment;
        FakeController controller;
        controller.web_view.refuse_suspension = refused;
        auto web_view = attach(environment, controller, {.label = "main"}, PageBridge{});
        ASSERT_TRUE(web_view);
        web_view->set_visible(true);
        // Called on a visible web view on purpose: WebView2 does not suspend one whose controller
        // is visible, so suspend() cannot leave the hiding to its caller.
        web_view->suspend();
        web_view->resume();
        // After resting, the web view has to count as hidden, or this call would look like no
        // change and the controller would stay invisible.
        web_view->set_visible(true);
        EXPECT_THAT(controller.web_view.suspension, ElementsAre("suspend", "resume")) << "refused: " << refused;
        EXPECT_EQ(controller.visible, TRUE);
    }
}

// ---- own origin ---------------------------------------------------------------------

TEST(OwnOrigin, EveryRequestToItIsFilteredToTheHook) {
    // WebView2 raises the resource event just for requests that match a filter, so a handler
    // without the filter would not be called for the program's own pages. This test checks both
    // the filter and the handler.
    FakeEnvironment environment;
    FakeController controller;
    const auto web_view = attach(environment, controller, {.label = "main"}, PageBridge{.answer_own_origin = [](std::string_view url) {
        return answer_own_origin_request(HostOwnOrigin, url, serve);
    }});
    ASSERT_TRUE(web_view);
    ASSERT_EQ(controller.web_view.filters.size(), 1u);
    EXPECT_EQ(controller.web_view.filters[0].first, L"http://selvaro.localhost/*");
    // ALL covers documents, scripts, styles, images and fetches alike. A narrower context would
    // answer the page but leave what it loads to the network.
    EXPECT_EQ(controller.web_view.filters[0].second, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EXPECT_TRUE(controller.web_view.request_handler);
}

// "{script}" in a URI or path stands for the stored script's key.
std::string with_script(std::string text) {
    // Replaces the 8 characters of the placeholder, first occurrence only; text without it comes
    // back unchanged. The cases are built when the suite is registered, so they carry the
    // placeholder and the key is looked up when the test runs.
    if (const auto at = text.find("{script}"); at != std::string::npos) text.replace(at, 8, stored_script_key());
    return text;
}

struct RequestCase {
    const char* uri;
    // Exactly one path where the asset server answers, and empty where the request is refused
    // before it gets there. The test relies on this when it reads the first path.
    std::vector<std::string> served_paths;  // what the asset server was asked
    int status;
    std::wstring content_type;
    // True where the answer must carry the content security policy. In these cases that is the two
    // HTML pages, not the script and not the refusals.
    bool policy;
};

class OwnOriginRequests : public ::testing::TestWithParam<RequestCase> {};

// The request goes from the fake's event through the bridge's hook to answer_own_origin_request,
// which splits off the path and asks the asset server. The test records that question, then
// compares the response made from the answer with what the asset server gives directly.
TEST_P(OwnOriginRequests, AreAnsweredByTheAssetServer) {
    const auto& expected = GetParam();
    std::vector<std::string> asked;
    FakeEnvironment environment;
    FakeController controller;
    // The inner function notes each path before serving it, so an empty list shows that a foreign
    // address was turned down without a lookup. It captures by reference, so the list must outlive
    // the web view.
    const PageBridge bridge{.answer_own_origin = [&](std::string_view url) {
        return answer_own_origin_request(HostOwnOrigin, url, [&](std::string_view path) {
            asked.emplace_back(path);
            return serve(path);
        });
    }};
    const auto web_view = attach(environment, controller, {.label = "main"}, bridge);
    ASSERT_TRUE(web_view);

    // The web view reports addresses in UTF-16, so the case's text is converted after the
    // placeholder is filled in.
    FakeRequestArgs args{to_utf16(with_script(expected.uri))};
    EXPECT_EQ(controller.web_view.request_handler->Invoke(&controller.web_view, &args), S_OK);
    std::vector<std::string> served_paths;
    for (const auto& path : expected.served_paths) served_paths.push_back(with_script(path));
    // The path is passed on whole, with its query: the index page with a lang parameter is asked
    // for as /index.html?lang=ko. Dropping the query is left to the asset server.
    EXPECT_EQ(asked, served_paths);
    ASSERT_EQ(environment.responses.size(), 1u);
    const FakeResponse& response = environment.responses.front();
    // Compares addresses: the response given to the request must be the very object the
    // environment made for it, not just one like it.
    EXPECT_EQ(args.response, &response);
    EXPECT_EQ(response.status, expected.status);
    // The content type must come first in the header block. Its end is left open, so further
    // parameters such as a character set may follow it.
    EXPECT_THAT(response.headers, StartsWith(L"Content-Type: " + expected.content_type));
    if (expected.policy) {
        // Asks the asset server directly, past the recording function, so the list of asked paths
        // is not changed by the check itself.
        const AssetResponse direct = serve(served_paths.at(0));
        // The line break in front proves that the policy starts a header line of its own and did
        // not run into the value before it.
        EXPECT_THAT(response.headers,
                    HasSubstr(L"\r\nContent-Security-Policy: " + to_utf16(*direct.content_security_policy)));
        EXPECT_THAT(response.headers, HasSubstr(L"script-src 'self' 'unsafe-inline'"));
        EXPECT_EQ(response.body, direct.body);
    } else {
        EXPECT_THAT(response.headers, Not(HasSubstr(L"Content-Security-Policy")));
        // Refusals are checked by status and type alone. They have no served path, so reading the
        // first one here would throw.
        if (expected.status == 200) {
            EXPECT_EQ(response.body, serve(served_paths.at(0)).body);
        }
    }
}

// The two refused addresses both begin with the own host's name: one goes on to another domain,
// the other names a different port. A mere comparison of the beginning would let the first
// through, so the whole origin has to match.
INSTANTIATE_TEST_SUITE_P(
    Requests, OwnOriginRequests,
    ::testing::Values(
        RequestCase{"http://selvaro.localhost/", {"/"}, 200, L"text/html", true},
        RequestCase{"http://selvaro.localhost/index.html?lang=ko", {"/index.html?lang=ko"}, 200, L"text/html", true},
        RequestCase{"http://selvaro.localhost{script}", {"{script}"}, 200, L"text/javascript", false},
        // Not the own origin, should the hook ever see it: refused without asking the asset server.
        RequestCase{"http://selvaro.localhost.example.com/", {}, 404, L"text/plain", false},
        RequestCase{"http://selvaro.localhost:8080/", {}, 404, L"text/plain", false}));

// ---- bridge -----------------------------------------------------------------------

struct BridgeCase {
    const char* name;
    std::wstring_view web_view_at;  // the web view's own address
    std::wstring_view document;     // the address the web view reports with the message
    std::string command;
    Json args;
    // Tells how to read the value: the command's result when true, the error text when false. Both
    // travel in the same field of the answer.
    bool ok;
    Json value;  // a string value is checked as the answer's beginning
};

class Bridge : public ::testing::TestWithParam<BridgeCase> {};

// Through the real program: its runtime, page command handler and permission table.
TEST_P(Bridge, AnswersWhatTheProgramDecidesForTheCaller) {
    // The checks run inside the callback of run(), while the assembled program is alive, because
    // the bridge leads into its runtime. The web view and its doubles are locals of that callback
    // and are gone before the program ends.
    const auto& expected = GetParam();
    fake::FakeRun run;
    // Set before run(), so that the program starts with this platform's origin and sees LocalPage
    // as its own.
    run.log->own_origin = HostOwnOrigin;
    run.run(assemble_application().value(), [&](const ShellHandle&) {
        FakeEnvironment environment;
        FakeController controller;
        // The web view's own address, which may differ from the one reported with the message. The
        // two are separate so that a case can make them disagree.
        controller.web_view.source = expected.web_view_at;
        const auto web_view = attach(environment, controller, {.label = "main"}, run.log->bridge);
        ASSERT_TRUE(web_view);

        post(controller, expected.document, call_text(7, expected.command, expected.args));
        ASSERT_EQ(controller.web_view.answers.size(), 1u);
        const Json& answer = controller.web_view.answers[0];
        EXPECT_EQ(answer.at("token"), "token-1");
        EXPECT_EQ(answer.at("id"), 7);
        EXPECT_EQ(answer.at("ok"), expected.ok);
        // Strings are compared by their beginning, since the greeting goes on after the part given
        // here; other values, such as null or an object, must match whole.
        if (expected.value.is_string())
            EXPECT_THAT(answer.at("value").get<std::string>(), StartsWith(expected.value.get<std::string>()));
        else
            EXPECT_EQ(answer.at("value"), expected.value);
    });
    // An ASSERT that fails inside the callback leaves the callback alone. This checks in addition
    // that the program itself ended without an error.
    EXPECT_TRUE(run.result.has_value());
}

// The window title needs both addresses to be local: it is granted when web view and document
// agree on the own origin and refused in the two mixed cases. The last case shows that command
// names are case-sensitive, because Greet is reported as not found where greet is answered.
INSTANTIATE_TEST_SUITE_P(
    Calls, Bridge,
    ::testing::Values(BridgeCase{"GreetFromTheService",
                                 RemotePage,
                                 RemotePage,
                                 "greet",
                                 {{"name", "World"}},
                                 true,
                                 "Hello, World! You've been greeted from "},
                      BridgeCase{"NotifyFromTheServiceIsRefused",
                                 RemotePage,
                                 RemotePage,
                                 "plugin:notification|notify",
                                 {{"title", "t"}, {"body", "b"}},
                                 false,
                                 "Command plugin:notification|notify not allowed by ACL"},
                      BridgeCase{"WindowTitleFromALocalPage", LocalPage, LocalPage, "plugin:window|title",
                                 Json::object(), true, "main title"},
                      // The message claims nothing that counts: only the addresses the web view reports do.
                      BridgeCase{"LocalDocumentInARemoteWebView", RemotePage, LocalPage, "plugin:window|title",
                                 Json::object(), false, "Command plugin:window|title not allowed by ACL"},
                      BridgeCase{"RemoteDocumentInALocalWebView", LocalPage, RemotePage, "plugin:window|title",
                                 Json::object(), false, "Command plugin:window|title not allowed by ACL"},
                      BridgeCase{"UnknownCommand", RemotePage, RemotePage, "Greet", Json::object(), false,
                                 "Command Greet not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// The message claims a local origin, a local address and the main window. The call must still
// arrive as remote and under the label quick, because the origin comes from the address reported
// with the event and the labels from the web view's settings.
TEST(BridgeOrigin, ComesFromTheWebViewNeverFromTheMessage) {
    std::vector<PageOrigin> origins;
    const PageBridge bridge = bridge_to([&](PageCall& call) {
        origins.push_back(call.origin);
        EXPECT_EQ(call.window_label, "quick");
        EXPECT_EQ(call.webview_label, "quick");
        // Answers with null, so the call is finished and not left open.
        call.resolve(nullptr);
    });
    FakeEnvironment environment;
    FakeController controller;
    const auto web_view = attach(environment, controller, {.label = "quick"}, bridge);
    ASSERT_TRUE(web_view);

    // Starts from a valid call, so the forged fields added next are the one unusual thing about it
    // and the call is not turned away as malformed.
    Json forged = Json::parse(call_text(1, "greet", {{"name", "x"}}));
    forged["origin"] = "http://selvaro.localhost";
    forged["url"] = "http://selvaro.localhost/";
    forged["window"] = "main";
    post(controller, RemotePage, forged.dump());

    ASSERT_EQ(origins.size(), 1u);
    EXPECT_EQ(origins[0].kind, PageOrigin::Kind::Remote);
    EXPECT_EQ(origins[0].url, "https://ai.selvaro.kr/");
}

// What decides between silence and a refusal is whether an answer could be addressed. Without both
// a token and a numeric id there is nowhere to send it, so the first four messages are dropped;
// the last three have both and are refused by name.
TEST(BridgeMessages, WithoutAnAddressAreIgnoredAndMalformedCallsRefused) {
    int calls = 0;
    const PageBridge bridge = bridge_to([&](PageCall& call) {
        ++calls;
        call.resolve(nullptr);
    });
    FakeEnvironment environment;
    FakeController controller;
    const auto web_view = attach(environment, controller, {.label = "main"}, bridge);
    ASSERT_TRUE(web_view);

    post(controller, RemotePage, std::nullopt);  // the page posted an object, not the bridge's text
    post(controller, RemotePage, "not json");
    post(controller, RemotePage, R"({"id": 1, "command": "greet"})");
    post(controller, RemotePage, R"({"token": "t", "id": "1", "command": "greet"})");
    EXPECT_TRUE(controller.web_view.answers.empty());

    // The faults lie behind a usable token and id here: a command that is not a string, bytes that
    // are not base64, and bytes with the padding sign in the middle. All three get the same text.
    post(controller, RemotePage, R"({"token": "t", "id": 2, "command": 5})");
    post(controller, RemotePage, R"({"token": "t", "id": 3, "command": "greet", "bytes": "%%%"})");
    post(controller, RemotePage, R"({"token": "t", "id": 4, "command": "greet", "bytes": "AA=A"})");
    ASSERT_EQ(controller.web_view.answers.size(), 3u);
    for (const auto& answer : controller.web_view.answers) {
        EXPECT_EQ(answer.at("ok"), false);
        EXPECT_EQ(answer.at("value"), "malformed page command call");
    }
    // Neither kind of bad message may reach the program, not even the ones that got an answer.
    EXPECT_EQ(calls, 0);
}

// The greet command wants a named argument, so its complaint about a bytes payload proves that the
// body arrived as raw bytes and was not turned into JSON arguments. It also shows that the call
// passed the bridge's own checks, unlike the malformed bytes in the test before.
TEST(BridgeMessages, BytesReachTheProgramsCommandAsARawBody) {
    fake::FakeRun run;
    run.run(assemble_application().value(), [&](const ShellHandle&) {
        FakeEnvironment environment;
        FakeController controller;
        const auto web_view = attach(environment, controller, {.label = "main"}, run.log->bridge);
        ASSERT_TRUE(web_view);
        post(controller, RemotePage, R"({"token": "t", "id": 4, "command": "greet", "bytes": "AAEC"})");
        ASSERT_EQ(controller.web_view.answers.size(), 1u);
        EXPECT_EQ(controller.web_view.answers[0].at("value"),
                  "invalid args `name` for command `greet`: command greet expected a value for key name but the IPC "
                  "call used a bytes payload");
    });
}

// Splits an answer into its two steps, posting and running. The calls are kept after the handler
// has returned, as a slow command would keep them, and the loop's tasks wait until the test runs
// them.
TEST(BridgeAnswers, GoOutOnTheLoopAndNotAfterTheWebViewEnded) {
    std::vector<PageCall> calls;
    std::vector<std::function<void()>> loop;
    // Copies the call out of the handler. The copy must stay able to answer, since the original is
    // handed over by reference just for the time of the handler.
    const PageBridge bridge = bridge_to([&](PageCall& call) { calls.push_back(call); },
                                        [&](std::function<void()> task) { loop.push_back(std::move(task)); });
    FakeEnvironment environment;
    FakeController controller;
    auto web_view = attach(environment, controller, {.label = "main"}, bridge);
    ASSERT_TRUE(web_view);

    post(controller, RemotePage, call_text(1, "later", Json::object()));
    post(controller, RemotePage, call_text(2, "later", Json::object()));
    ASSERT_EQ(calls.size(), 2u);
    calls[0].resolve("first");
    calls[0].resolve("again");  // a call is answered once
    EXPECT_TRUE(controller.web_view.answers.empty());
    // Two calls to resolve left one task: the second is dropped when it is made, not when the loop
    // runs. Nothing has reached the web view yet, so an answer given on another thread would not
    // touch it there.
    ASSERT_EQ(loop.size(), 1u);
    loop[0]();
    ASSERT_EQ(controller.web_view.answers.size(), 1u);
    EXPECT_EQ(controller.web_view.answers[0].at("value"), "first");

    // The order is the point: the task is posted while the web view lives and run after it has
    // ended. It must notice that by itself, as the loop has no way to take it back.
    calls[1].reject("too late");
    web_view.reset();
    ASSERT_EQ(loop.size(), 2u);
    // Index 1, because the finished first task is still in the vector. The count of answers stays
    // at one, and the controller can be read because the test owns it.
    loop[1]();
    EXPECT_EQ(controller.web_view.answers.size(), 1u);
}

// ---- what becomes of the page ---------------------------------------------------------

// What the web view reported to the window, in order.
struct PageReports {
    std::vector<std::string> heard;

    // The callbacks capture this, so the PageReports must stay in place for as long as a web view
    // uses the settings. A failure becomes one text of the form failed:code:address, which lets a
    // test compare kind, code and address at once.
    WebViewSettings settings() {
        return {.label = "main",
                .content_process_lost = [this] { heard.push_back("lost"); },
                .load_failed = [this](LoadFailure failure,
                                      const std::string& address) {
                    heard.push_back("failed:" + std::string(failure_code(failure)) + ":" + address);
                },
                .load_committed = [this](const std::string& address) { heard.push_back("committed:" + address); },
                .engine_lost = [this] { heard.push_back("engine lost"); }};
    }
};

struct ProcessFailedCase {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    // Empty when the window should hear nothing about the failure.
    std::vector<std::string> heard;
};

class ProcessFailures : public ::testing::TestWithParam<ProcessFailedCase> {};

// Sorts the kinds of failure into three results. The loss of the page can be met with a reload in
// the same web view, while the loss of the engine needs a new one, so the two must not be
// confused.
TEST_P(ProcessFailures, ReachTheWindowAsTheLossOfThePageOrOfTheWholeEngine) {
    FakeEnvironment environment;
    FakeController controller;
    PageReports reports;
    const auto web_view = attach(environment, controller, reports.settings(), PageBridge{});
    ASSERT_TRUE(controller.web_view.process_failed_handler);
    fakes::FakeProcessFailedArgs args(GetParam().kind);
    controller.web_view.process_failed_handler->Invoke(&controller.web_view, &args);
    EXPECT_EQ(reports.heard, GetParam().heard);
}

// An unresponsive page counts as lost just like one whose process ended. The last two kinds stay
// silent: the GPU process is restarted by the browser, and a frame's process takes down a part of
// the page, not the page itself.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProcessFailures,
    ::testing::Values(ProcessFailedCase{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, {"lost"}},
                      ProcessFailedCase{COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, {"lost"}},
                      ProcessFailedCase{COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, {"engine lost"}},
                      ProcessFailedCase{COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, {}},
                      ProcessFailedCase{COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, {}}));

struct NavigationCase {
    bool success;
    COREWEBVIEW2_WEB_ERROR_STATUS status;
    // Zero means that no HTTP answer arrived, which is what sets a failure of the transport apart
    // from an error page.
    int http_status;
    std::string heard;
};

class FinishedNavigations : public ::testing::TestWithParam<NavigationCase> {};

// The window hears one report for each finished navigation, never both kinds. The arguments carry
// no address, so the one reported is read from the web view's source, which is set before the
// event is raised.
TEST_P(FinishedNavigations, AreAPageOrAFailureOfTheTransport) {
    FakeEnvironment environment;
    FakeController controller;
    PageReports reports;
    const auto web_view = attach(environment, controller, reports.settings(), PageBridge{});
    controller.web_view.source = L"https://ai.selvaro.kr/chat";
    ASSERT_TRUE(controller.web_view.navigation_handler);
    fakes::FakeNavigationArgs args(GetParam().success, GetParam().status, GetParam().http_status);
    controller.web_view.navigation_handler->Invoke(&controller.web_view, &args);
    EXPECT_THAT(reports.heard, ElementsAre(GetParam().heard));
}

// The rule behind the table: success, or an HTTP status other than 407, means a page was shown. So
// 404, 401 and 502 are committed although success is false. With status 0 the web error picks the
// failure's code, and 407 is the exception that counts as a failure with an answer.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FinishedNavigations,
    ::testing::Values(
        NavigationCase{true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200, "committed:https://ai.selvaro.kr/chat"},
        // The service's own error pages are content.
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 404, "committed:https://ai.selvaro.kr/chat"},
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0,
                       "failed:refused:https://ai.selvaro.kr/chat"},
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, 0,
                       "failed:name:https://ai.selvaro.kr/chat"},
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, 0,
                       "failed:offline:https://ai.selvaro.kr/chat"},
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, 0, "failed:timeout:https://ai.selvaro.kr/chat"},
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, 0,
                       "failed:certificate:https://ai.selvaro.kr/chat"},
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0,
                       "failed:cancelled:https://ai.selvaro.kr/chat"},
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 0, "failed:other:https://ai.selvaro.kr/chat"},
        // The proxy's sign-in cancelled in the web view's dialog, or its answer asking for one: its own page.
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED, 0,
                       "failed:proxy-sign-in:https://ai.selvaro.kr/chat"},
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 407,
                       "failed:proxy-sign-in:https://ai.selvaro.kr/chat"},
        // A gateway's answer on a route the web view does not tell: the page as it came.
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 502, "committed:https://ai.selvaro.kr/chat"},
        // The service's own sign-in is a page of the service.
        NavigationCase{false, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED, 401,
                       "committed:https://ai.selvaro.kr/chat"}));

TEST(WebViewReload, ReloadsThePageInTheWebView) {
    FakeEnvironment environment;
    FakeController controller;
    const auto web_view = attach(environment, controller, {.label = "main"}, PageBridge{});
    web_view->reload();
    EXPECT_EQ(controller.web_view.reloads, 1);
}

// The browser process ended: every window gets a web view from one new
// environment and goes back to the page it showed.
TEST(BrowserProcessExit, GivesEveryWindowANewWebViewFromANewEnvironmentOnTheSamePage) {
    // A deque of this length builds its elements in place and does not move them, so the pointers
    // handed to the panels stay good. One environment is for the first start and one for the start
    // after the loss.
    std::deque<FakeEnvironment> environments(2);
    for (auto& environment : environments) environment.makes_controllers = true;
    int starts = 0;
    // Called once for each start of an environment. It hands out the next double and reports it
    // before returning, so the web views are there without waiting; a third start would run past
    // the end and throw.
    WebViewEnvironment shared([&]() -> std::optional<EnvironmentStart> {
        return [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
            handler->Invoke(S_OK, &environments.at(starts++));
            return S_OK;
        };
    });
    const PageBridge bridge;
    const UserTexts texts;
    // Made from objects declared before the windows, so they outlive the panels that are given
    // this context. The null stands where PanelFocus passes its Downloads.
    const WebViewContext context{shared, bridge, nullptr, texts};
    struct Window {
        HWND content;
        std::unique_ptr<WebViewPanel> panel;
    };
    std::vector<Window> windows;
    for (const char* label : {"main", "quick"}) {
        // A message-only window: the tests run without a display.
        HWND content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 400, 300, HWND_MESSAGE, nullptr, nullptr,
                                       nullptr);
        ASSERT_NE(content, nullptr);
        windows.push_back({content, std::make_unique<WebViewPanel>(content, WebViewSettings{.label = label}, context)});
    }
    // The panels were made in the order main, quick, and their controllers appear in the same
    // order; the indexes below depend on that.
    windows[0].panel->navigate("https://ai.selvaro.kr/");
    windows[1].panel->navigate("https://ai.selvaro.kr/quick");
    auto& first = environments[0].controllers;
    ASSERT_EQ(first.size(), 2u);
    // The main window's page went on to another address before the loss.
    first[0].web_view.source = L"https://ai.selvaro.kr/chat/7";
    // The committed navigation tells the panel that its page has moved on. Without it, the last
    // known address would be the one passed to navigate, and the new web view would go back there.
    fakes::FakeNavigationArgs committed(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
    first[0].web_view.navigation_handler->Invoke(&first[0].web_view, &committed);

    fakes::FakeProcessFailedArgs exited(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    // Each web view reports the end of the browser process for itself. The first report already
    // starts the recovery, so the second must join the new environment and not start a third; the
    // loop is not disturbed, as new controllers are added to the other environment's list.
    for (auto& controller : first) controller.web_view.process_failed_handler->Invoke(&controller.web_view, &exited);

    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(first[0].closed);
    EXPECT_TRUE(first[1].closed);
    const auto& second = environments[1].controllers;
    ASSERT_EQ(second.size(), 2u);
    // The main window returns to the address it had reached, the quick window to the one it was
    // sent to, as no later page was reported for it.
    EXPECT_THAT(second[0].web_view.loads, ElementsAre("https://ai.selvaro.kr/chat/7"));
    EXPECT_THAT(second[1].web_view.loads, ElementsAre("https://ai.selvaro.kr/quick"));
    // The panel ends before its content window is destroyed, so its web view is closed while the
    // window it sits in still exists.
    for (auto& window : windows) {
        window.panel.reset();
        DestroyWindow(window.content);
    }
}

// ---- keyboard focus -------------------------------------------------------------------

// A window's panel, with an environment that is ready when the test says so.
// The content area is a message-only window (the tests run without a
// display), which never has the keyboard focus.
class PanelFocus : public ::testing::Test {
protected:
    // Leaves the panel waiting: the start of the environment is recorded but not finished, so a
    // test can act on the panel before a web view exists. The call to web_view_made() ends the
    // wait.
    void SetUp() override {
        environment_.makes_controllers = true;
        content_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 400, 300, HWND_MESSAGE, nullptr, nullptr,
                                   nullptr);
        ASSERT_NE(content_, nullptr);
        panel_ = std::make_unique<WebViewPanel>(
            content_, WebViewSettings{.label = "main", .got_focus = [this] { ++got_focus_; }},
            WebViewContext{shared_, bridge_, downloads_, texts_});
    }
    // Also runs when SetUp stopped early. Resetting an empty panel does nothing, and destroying a
    // null window merely fails.
    void TearDown() override {
        panel_.reset();
        DestroyWindow(content_);
    }

    // The environment is ready and makes the window's web view.
    FakeController& web_view_made() {
        // Finishes the start that the panel asked for in SetUp, which makes the web view within
        // this call. It is meant to be called once in a test, since it expects a single
        // controller.
        ready_->Invoke(S_OK, &environment_);
        EXPECT_EQ(environment_.controllers.size(), 1u);
        return environment_.controllers.back();
    }

    FakeEnvironment environment_;
    // Keeps the completion handler alive after the starter has returned, so that the test can call
    // it later, as the real runtime would.
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> ready_;
    WebViewEnvironment shared_{[this]() -> std::optional<EnvironmentStart> {
        return [this](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
            ready_ = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler);
            // Says that the start was accepted, not that it is finished; the outcome comes through
            // the handler.
            return S_OK;
        };
    }};
    const PageBridge bridge_;
    const UserTexts texts_;
    std::vector<DownloadEnd> download_ends_;
    // A real Downloads object with a fixed folder, so the tests check the path from the web view's
    // event to the report of the end. The folder need not exist, as the fake download writes no
    // file.
    const std::shared_ptr<Downloads> downloads_ = std::make_shared<Downloads>(
        [this](const DownloadEnd& end) { download_ends_.push_back(end); },
        []() -> Result<std::wstring> { return std::wstring(L"C:\\Users\\u\\Downloads"); });
    HWND content_ = nullptr;
    int got_focus_ = 0;
    // Declared last, so it would be destroyed before the objects it refers to even if TearDown had
    // not reset it.
    std::unique_ptr<WebViewPanel> panel_;
};

TEST_F(PanelFocus, ParkedThePageTakesItFromTheContentAreaOnlyOnceUnparked) {
    // Parked before there is a web view, so the panel has to remember the state and apply it to
    // the web view made later.
    panel_->park_focus(true);
    FakeController& controller = web_view_made();
    panel_->focus();  // the content area got the focus
    EXPECT_EQ(controller.focus_moves, 0);
    // Unparked while the content area has not the focus, the page waits until it has.
    panel_->park_focus(false);
    // The focus call made while parked was dropped, not saved up: taking the parking away does not
    // move the focus by itself here. It takes another focus call, as the next lines show.
    EXPECT_EQ(controller.focus_moves, 0);
    panel_->focus();
    EXPECT_EQ(controller.focus_moves, 1);
}

// The fake raises the controller's focus event, and the panel passes it to the window's got_focus
// callback. The count is zero before that, so making the web view does not report a focus by
// mistake.
TEST_F(PanelFocus, TheWebViewTakingItIsReported) {
    FakeController& controller = web_view_made();
    EXPECT_EQ(got_focus_, 0);
    controller.take_focus();
    EXPECT_EQ(got_focus_, 1);
}

// ---- downloads ------------------------------------------------------------------------

using PanelDownloads = PanelFocus;

// Checks that the panel connects its web view to the shared Downloads object. The naming and the
// kinds of end are tested on that object alone below.
TEST_F(PanelDownloads, OfEveryWebViewGoToThePlatformsFolder) {
    FakeController& controller = web_view_made();
    ASSERT_TRUE(controller.web_view.download_handler);
    FakeDownloadArgs args{L"C:\\Users\\u\\Downloads\\report.pdf", L"https://ai.selvaro.kr/files/7"};
    EXPECT_EQ(controller.web_view.download_handler->Invoke(&controller.web_view, &args), S_OK);
    EXPECT_EQ(args.result_path, L"C:\\Users\\u\\Downloads\\report.pdf");
    // Drives the download to its end by hand; the report appears during this call, under the
    // file's name without its folder.
    args.download.change(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
    ASSERT_EQ(download_ends_.size(), 1u);
    EXPECT_EQ(download_ends_[0].name, "report.pdf");
}

// A folder of its own for each test, with the files a case puts there; gone with the test.
class DownloadFolder : public ::testing::Test {
protected:
    // Makes a folder name from the process id and a counter, so test processes running side by
    // side and tests in one process do not meet. The temporary path already ends in a backslash,
    // so none is added before the name.
    void SetUp() override {
        wchar_t temporary[MAX_PATH + 1]{};
        ASSERT_NE(GetTempPathW(MAX_PATH + 1, temporary), 0u);
        static int made = 0;
        folder_ = std::wstring(temporary) + L"selvaro-downloads-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                  std::to_wstring(++made);
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override {
        // Deletes what put_file made and nothing else. The folder can be removed after that
        // because RemoveDirectoryW takes empty folders, and the fake downloads leave no files in
        // it.
        for (const auto& name : files_) DeleteFileW((folder_ + L"\\" + name).c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    // Makes an empty file, which is enough to take a name. CREATE_NEW fails if the file is there
    // already, including under another case, and the name is noted for cleaning up only once the
    // file exists.
    void put_file(const std::wstring& name) {
        const HANDLE file =
            CreateFileW((folder_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        CloseHandle(file);
        files_.push_back(name);
    }

    std::wstring folder_;
    std::vector<std::wstring> files_;
    // Read each time the folder is asked for, so a test can set it to false after the Downloads
    // object has been made.
    bool folder_known_ = true;
    std::vector<DownloadEnd> ends_;
    // Placed after the members its two functions use, so it is destroyed before them. The folder
    // is still empty when this object is made and is filled in by SetUp; that works because the
    // function reads it at the time of a download.
    Downloads downloads_{[this](const DownloadEnd& end) { ends_.push_back(end); },
                         [this]() -> Result<std::wstring> {
                             if (!folder_known_) return fail("no Downloads folder");
                             return folder_;
                         }};
};

struct NameCase {
    const char* name;
    std::wstring suggested_path;  // as the web view suggests it
    std::wstring uri;
    std::vector<std::wstring> present;  // files already in the folder
    std::wstring expected;
};

// The fixture is shared with plain TEST_F tests and so has no parameter of its own;
// WithParamInterface adds one for this suite alone.
class DownloadNames : public DownloadFolder, public ::testing::WithParamInterface<NameCase> {};

// The files are put in place first, since the name is chosen when the download starts. Besides the
// name, the test checks that the download is neither cancelled nor taken from the web view's own
// display, and that its state is being followed.
TEST_P(DownloadNames, PutTheFileInTheFolderUnderTheCoresUniqueName) {
    const auto& expected = GetParam();
    for (const auto& name : expected.present) put_file(name);
    FakeDownloadArgs args{expected.suggested_path, expected.uri};
    downloads_.starting(&args);
    EXPECT_EQ(args.result_path, folder_ + L"\\" + expected.expected);
    EXPECT_FALSE(args.cancelled);
    EXPECT_FALSE(args.handled) << "the web view's own download bubble stays";
    EXPECT_TRUE(args.download.state_handler) << "the download is followed to its end";
    EXPECT_THAT(ends_, IsEmpty());
}

// Just the file name of the suggestion counts: D:\elsewhere\Report.pdf still lands in the test's
// folder. There report.pdf and REPORT (1).PDF block the first two choices regardless of case,
// which leaves Report (2).pdf. Without a suggestion the last part of the address is used, with its
// percent signs decoded as UTF-8; a leading dot is dropped.
INSTANTIATE_TEST_SUITE_P(
    Downloads, DownloadNames,
    ::testing::Values(
        NameCase{"Suggested", L"C:\\Users\\u\\Downloads\\report.pdf", L"https://ai.selvaro.kr/files/7", {},
                 L"report.pdf"},
        NameCase{"Taken", L"C:\\Users\\u\\Downloads\\report.pdf", L"https://ai.selvaro.kr/files/7",
                 {L"report.pdf"}, L"report (1).pdf"},
        NameCase{"TakenTwiceInOtherCase", L"D:\\elsewhere\\Report.pdf", L"https://ai.selvaro.kr/files/7",
                 {L"report.pdf", L"REPORT (1).PDF"}, L"Report (2).pdf"},
        NameCase{"NoneSuggested", L"", L"https://ai.selvaro.kr/files/%EB%B2%95%EC%95%88.hwp", {}, L"법안.hwp"},
        NameCase{"HiddenMadeVisible", L"C:\\Users\\u\\Downloads\\.profile", L"https://ai.selvaro.kr/p", {},
                 L"profile"}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither download has a file on disk, as the fake writes none, so the second can get its number
// only because Downloads remembers the names still in use. Asking the folder alone would give both
// the same path.
TEST_F(DownloadFolder, ANameInProgressIsTakenUntilItsDownloadEnds) {
    FakeDownloadArgs first{L"C:\\Downloads\\data.csv", L"https://ai.selvaro.kr/a"};
    FakeDownloadArgs second{L"C:\\Downloads\\data.csv", L"https://ai.selvaro.kr/b"};
    downloads_.starting(&first);
    downloads_.starting(&second);
    EXPECT_EQ(first.result_path, folder_ + L"\\data.csv");
    EXPECT_EQ(second.result_path, folder_ + L"\\data (1).csv");

    // The interruption ends the first download and frees its name, so the third gets data.csv
    // again. The second is still running and keeps data (1).csv.
    first.download.change(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED);
    FakeDownloadArgs third{L"C:\\Downloads\\data.csv", L"https://ai.selvaro.kr/c"};
    downloads_.starting(&third);
    EXPECT_EQ(third.result_path, folder_ + L"\\data.csv") << "the interrupted one left no file";
}

// The folder is asked for when the download starts, so its absence is known before anything is
// written. The end is reported at once with the intended name, and the folder's error text is kept
// in the detail.
TEST_F(DownloadFolder, WithoutAFolderTheDownloadIsCancelledBeforeItStarts) {
    folder_known_ = false;
    FakeDownloadArgs args{L"C:\\Downloads\\data.csv", L"https://ai.selvaro.kr/a"};
    downloads_.starting(&args);
    EXPECT_TRUE(args.cancelled);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].name, "data.csv");
    EXPECT_EQ(ends_[0].failure, DownloadEnd::Failure::Disk);
    EXPECT_THAT(ends_[0].detail, HasSubstr("no Downloads folder"));
}

struct EndCase {
    const char* name;
    COREWEBVIEW2_DOWNLOAD_STATE state;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason;
    // False while the download can still go on; no report may be made then.
    bool ended;
    // Empty means success if the download has ended, and has no meaning otherwise.
    std::optional<DownloadEnd::Failure> failure;
};

class DownloadEnds : public DownloadFolder, public ::testing::WithParamInterface<EndCase> {};

// Each case makes one change of state and expects one report or none. The name has no folder in
// it, and the folder is reported separately in UTF-8.
TEST_P(DownloadEnds, AreReportedOnceWithWhatBecameOfTheFile) {
    const auto& expected = GetParam();
    FakeDownloadArgs args{L"C:\\Downloads\\bill.pdf", L"https://ai.selvaro.kr/bill"};
    downloads_.starting(&args);
    args.download.change(expected.state, expected.reason);
    if (!expected.ended) {
        EXPECT_THAT(ends_, IsEmpty());
        return;
    }
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].name, "bill.pdf");
    EXPECT_EQ(ends_[0].folder, to_utf8(folder_));
    EXPECT_EQ(ends_[0].failure, expected.failure);
    // A failure's detail ends up with the runtime's reason as a number, in the form (reason N),
    // while a success has no detail at all.
    if (expected.failure)
        EXPECT_THAT(ends_[0].detail, HasSubstr("(reason " + std::to_string(static_cast<int>(expected.reason)) + ")"));
    else
        EXPECT_THAT(ends_[0].detail, IsEmpty());
}

// Paused and failed downloads share the state INTERRUPTED, so the reason has to tell them apart: a
// pause by the user is not an end, a cancellation by the user is. The file reasons become Disk,
// and a server that forbids the download counts as Network.
INSTANTIATE_TEST_SUITE_P(
    Downloads, DownloadEnds,
    ::testing::Values(
        EndCase{"Completed", COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE, true,
                std::nullopt},
        EndCase{"StillRunning", COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE,
                false, std::nullopt},
        EndCase{"Paused", COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED,
                false, std::nullopt},
        EndCase{"CancelledByTheUser", COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED, true, DownloadEnd::Failure::Cancelled},
        EndCase{"AccessDenied", COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED, true, DownloadEnd::Failure::Disk},
        EndCase{"DiskFull", COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE,
                true, DownloadEnd::Failure::Disk},
        EndCase{"FileFailed", COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED,
                true, DownloadEnd::Failure::Disk},
        EndCase{"NetworkFailed", COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED, true, DownloadEnd::Failure::Network},
        EndCase{"ServerForbids", COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED,
                COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN, true, DownloadEnd::Failure::Network}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is read again at the end and not remembered from the start, because the web view may
// have changed the path in between. Here bill.pdf was chosen but bill (3).pdf is reported.
TEST_F(DownloadFolder, ACompletedFileIsReportedUnderTheNameTheWebViewGaveIt) {
    FakeDownloadArgs args{L"C:\\Downloads\\bill.pdf", L"https://ai.selvaro.kr/bill"};
    downloads_.starting(&args);
    args.download.result_path = folder_ + L"\\bill (3).pdf";  // a file took the name meanwhile
    args.download.change(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
    ASSERT_EQ(ends_.size(), 1u);
    EXPECT_EQ(ends_[0].name, "bill (3).pdf");
    EXPECT_FALSE(ends_[0].failure);
}

// ---- environment ----------------------------------------------------------------------

struct StartCase {
    const char* name;
    // Three situations in one field: empty for no starter at all, a failure for a start that ends
    // at once, and S_OK for one whose outcome comes through the handler.
    std::optional<HRESULT> start_returns;   // nothing: no runtime found at all
    std::optional<HRESULT> handler_hears;   // nothing: the handler is not called
    std::optional<WebViewProblem> problem;  // nothing: the environment is there
};

class EnvironmentStartup : public ::testing::TestWithParam<StartCase> {};

// Three windows ask: two before the outcome is known and one after it. Each must hear the same
// result exactly once, whichever way the start went.
TEST_P(EnvironmentStartup, SettlesOnceForEveryWindowThatAsks) {
    const auto& expected = GetParam();
    FakeEnvironment environment;
    int starts = 0;
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler;
    WebViewEnvironment shared([&]() -> std::optional<shell::win32::EnvironmentStart> {
        if (!expected.start_returns) return std::nullopt;
        return [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* given) {
            ++starts;
            // Keeps the handler for later, as the runtime reports after the starter has returned.
            // The starter itself decides just whether the start was accepted.
            handler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(given);
            return *expected.start_returns;
        };
    });

    std::vector<EnvironmentResult> heard;
    shared.when_ready([&](const EnvironmentResult& result) { heard.push_back(result); });
    shared.when_ready([&](const EnvironmentResult& result) { heard.push_back(result); });
    // Without a later report the start has failed already, and the two callers above have been
    // told during their own calls. With one, they must still be waiting at this point.
    if (expected.handler_hears) {
        EXPECT_TRUE(heard.empty());
        ASSERT_TRUE(handler);
        // A failed start comes with a null environment, as it would from the runtime, so the
        // result has to be judged by the code before the pointer is used.
        handler->Invoke(*expected.handler_hears, SUCCEEDED(*expected.handler_hears) ? &environment : nullptr);
        handler->Invoke(S_OK, &environment);  // a second report changes nothing
    }
    // Comes after everything is settled and must be answered from the kept result, without a new
    // start.
    shared.when_ready([&](const EnvironmentResult& result) { heard.push_back(result); });

    // One start for three callers, also when it failed: a failure is kept like a success and not
    // tried again. Without a starter the count stays at zero.
    EXPECT_EQ(starts, expected.start_returns ? 1 : 0);
    ASSERT_EQ(heard.size(), 3u);
    for (const auto& result : heard) {
        if (expected.problem) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *expected.problem);
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->get(), &environment);
        }
    }
}

// The code the WebView2 loader returns when it finds no runtime. It has to lead to RuntimeMissing,
// while other failures such as E_FAIL lead to StartFailed.
constexpr HRESULT NoRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

INSTANTIATE_TEST_SUITE_P(
    Outcomes, EnvironmentStartup,
    ::testing::Values(StartCase{"NoRuntimeOnTheMachine", std::nullopt, std::nullopt, WebViewProblem::RuntimeMissing},
                      StartCase{"LoaderFindsNoRuntime", NoRuntime, std::nullopt, WebViewProblem::RuntimeMissing},
                      StartCase{"EntryPointFails", E_FAIL, std::nullopt, WebViewProblem::StartFailed},
                      StartCase{"StartFailsLater", S_OK, E_ACCESSDENIED, WebViewProblem::StartFailed},
                      StartCase{"Started", S_OK, S_OK, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Registrations written under a key of the test's own, in the user's hive.
class RuntimeRegistrations : public ::testing::Test {
protected:
    static constexpr const wchar_t* Root = L"Software\\SelvaroTests\\WebViewRuntime";
    // All three keys lie below Root, which is what lets TearDown remove them with one call. They
    // take the place of the machine's two registrations and the user's, in that order.
    static constexpr std::array<const wchar_t*, 3> Keys = {L"Software\\SelvaroTests\\WebViewRuntime\\Machine",
                                                           L"Software\\SelvaroTests\\WebViewRuntime\\Machine32",
                                                           L"Software\\SelvaroTests\\WebViewRuntime\\User"};

    // Removes the keys with everything in them, so a test does not see what another wrote. The
    // result is not checked, as there may be nothing to delete.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, Root); }

    void write(std::size_t key, std::wstring_view name, std::wstring_view value) {
        // The registry wants the size in bytes with the closing null: 119.0.2151.58 has 13
        // characters, so 14 times 2 gives 28. The copies into std::wstring below make sure that
        // null is there, which a string_view does not promise.
        const DWORD size = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, Keys[key], std::wstring(name).c_str(), REG_SZ,
                                  std::wstring(value).c_str(), size),
                  ERROR_SUCCESS);
    }

    std::optional<InstalledRuntime> find() {
        // The order of this array is the order of preference, so it is part of what the tests
        // check.
        const RuntimeRegistration where[] = {
            {HKEY_CURRENT_USER, Keys[0]}, {HKEY_CURRENT_USER, Keys[1]}, {HKEY_CURRENT_USER, Keys[2]}};
        return find_installed_runtime(where);
    }
};

// The first search finds nothing, each registration for its own reason: a version of zeros, an
// empty version, a missing folder. An unusable entry is passed over and does not end the search.
TEST_F(RuntimeRegistrations, TheFirstWithARealVersionAndAFolderNamesTheRuntime) {
    EXPECT_FALSE(find());
    write(0, L"pv", L"0.0.0.0");
    write(0, L"location", L"C:\\Machine");
    write(1, L"pv", L"");
    write(1, L"location", L"C:\\Machine32");
    write(2, L"pv", L"120.0.2210.91");
    EXPECT_FALSE(find());  // the user's registration has no folder

    write(2, L"location", L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application");
    auto found = find();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, L"120.0.2210.91");
    EXPECT_EQ(found->location, L"C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application");

    // The second registration becomes usable and wins with 119 over the user's 120. So the place
    // in the list decides, not the higher version.
    write(1, L"pv", L"119.0.2151.58");
    found = find();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, L"119.0.2151.58");
}

// Fixes both the places and their order, as the search takes the first usable one: the two
// machine-wide keys come before the user's.
TEST(RuntimeRegistrationsOfThePlatform, AreThePerMachineAndPerUserClientKeys) {
    const auto where = runtime_registrations();
    ASSERT_EQ(where.size(), 3u);
    const std::wstring client = L"\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    EXPECT_EQ(where[0].root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(where[0].key, L"SOFTWARE\\WOW6432Node" + client);
    EXPECT_EQ(where[1].root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(where[1].key, L"SOFTWARE" + client);
    EXPECT_EQ(where[2].root, HKEY_CURRENT_USER);
    EXPECT_EQ(where[2].key, L"Software" + client);
}

TEST(UserDataFolder, IsTheProgramsFolderInTheLocalApplicationData) {
    const auto folder = user_data_folder("kr.norvale.quorvin");
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_THAT(*folder, ::testing::EndsWith(L"\\kr.norvale.quorvin\\EBWebView"));
    // Ties the two functions together: the web view's folder must lie directly in the program's
    // data folder. If that folder cannot be found, value_or gives an empty text and the comparison
    // fails instead of throwing.
    EXPECT_EQ(*folder, program_data_folder("kr.norvale.quorvin").value_or(L"") + L"\\EBWebView");
    // The identifier becomes a folder name, so whatever could lead out of the intended place is
    // refused: nothing at all, dots that mean this or the parent folder, separators and a drive
    // letter. A space is refused too.
    for (const char* identifier : {"", ".", "..", "..\\elsewhere", "a/b", "C:x", "name with space"}) {
        EXPECT_FALSE(user_data_folder(identifier)) << identifier;
        EXPECT_FALSE(program_data_folder(identifier)) << identifier;
    }
}

// ---- vtable slots -----------------------------------------------------------------------

// Stands in for a runtime object: slot N of its table records N. Every call
// passes the object first, so a stub that looks at nothing else stands for
// any method.
struct SlotProbe {
    // Must stay the first member. A COM object begins with the pointer to its method table, and
    // the call finds its target through exactly that position.
    const void* const* table;
    // Stays at -1 if no stub ran, which matches none of the documented slots.
    int called = -1;
};

// One function for each slot number, so the function that runs tells which slot the caller went
// through. It returns S_OK and ignores further arguments.
template <int Slot>
HRESULT STDMETHODCALLTYPE record_slot(SlotProbe* self) {
    self->called = Slot;
    return S_OK;
}

// Turns the number sequence 0, 1, 2 and so on into an array with the matching stub at each place.
template <int... Slots>
std::array<const void*, sizeof...(Slots)> slot_table(std::integer_sequence<int, Slots...>) {
    return {reinterpret_cast<const void*>(&record_slot<Slots>)...};
}

// Runs the call against a probe instead of a real object and returns the slot it used. The table
// has 128 places, enough for the highest slot listed below, 120; a method declared at 128 or later
// would need a longer table, as the call would otherwise read past its end.
template <typename Interface>
int slot_of(void (*call)(Interface*)) {
    static const auto table = slot_table(std::make_integer_sequence<int, 128>{});
    SlotProbe probe{table.data()};
    auto* object = reinterpret_cast<Interface*>(&probe);
    // Hides from the optimiser what the pointer points to, so that it calls through the table.
    asm volatile("" : "+r"(object));
    call(object);
    return probe.called;
}

struct SlotCase {
    const char* method;
    // A plain function pointer, which a lambda without captures converts to. The slot is therefore
    // found when the test runs, not while the table of cases is being built.
    int (*slot)();
    int documented;  // counting IUnknown's three
};

// Makes a function that calls one method on an object named object. The arguments can be null or
// arbitrary, because the stub that receives the call does not look at them; the cast to void drops
// the result.
#define SLOT(Interface, call) [] { return slot_of<Interface>([](Interface* object) { (void)object->call; }); }

class DeclaredSlots : public ::testing::TestWithParam<SlotCase> {};

// A method declared in the wrong place would make the program call a different one in the real
// runtime. The doubles in the other tests cannot show that, since they use the same declarations
// and would agree with a wrong order.
TEST_P(DeclaredSlots, AreWhereThePlatformDocumentsThem) {
    EXPECT_EQ(GetParam().slot(), GetParam().documented) << GetParam().method;
}

// IUnknown's methods take slots 0 to 2, so the first method of an interface is at 3, as with
// Deferral::Complete. An extended interface goes on counting where its base ends: the base of
// NavigationCompletedEventArgs2 fills 3 to 5, which puts get_HttpStatusCode at 6.
INSTANTIATE_TEST_SUITE_P(
    EveryMethodTheBackendCalls, DeclaredSlots,
    ::testing::Values(
        SlotCase{"Environment::CreateCoreWebView2Controller",
                 SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller(nullptr, nullptr)), 3},
        SlotCase{"Environment::CreateWebResourceResponse",
                 SLOT(ICoreWebView2Environment, CreateWebResourceResponse(nullptr, 0, nullptr, nullptr, nullptr)), 4},
        SlotCase{"Controller::put_IsVisible", SLOT(ICoreWebView2Controller, put_IsVisible(TRUE)), 4},
        SlotCase{"Controller::put_Bounds", SLOT(ICoreWebView2Controller, put_Bounds(RECT{})), 6},
        SlotCase{"Controller::MoveFocus",
                 SLOT(ICoreWebView2Controller, MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC)), 12},
        SlotCase{"Controller::add_GotFocus", SLOT(ICoreWebView2Controller, add_GotFocus(nullptr, nullptr)), 15},
        SlotCase{"Controller::NotifyParentWindowPositionChanged",
                 SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged()), 23},
        SlotCase{"Controller::Close", SLOT(ICoreWebView2Controller, Close()), 24},
        SlotCase{"Controller::get_CoreWebView2", SLOT(ICoreWebView2Controller, get_CoreWebView2(nullptr)), 25},
        SlotCase{"Controller4::put_AllowExternalDrop", SLOT(ICoreWebView2Controller4, put_AllowExternalDrop(TRUE)), 37},
        SlotCase{"Settings::put_IsWebMessageEnabled", SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled(TRUE)), 6},
        SlotCase{"Settings::put_AreDevToolsEnabled", SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled(TRUE)), 12},
        SlotCase{"Settings::put_AreHostObjectsAllowed", SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed(TRUE)),
                 16},
        SlotCase{"Settings::put_IsZoomControlEnabled", SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled(TRUE)), 18},
        SlotCase{"WebView::get_Settings", SLOT(ICoreWebView2, get_Settings(nullptr)), 3},
        SlotCase{"WebView::get_Source", SLOT(ICoreWebView2, get_Source(nullptr)), 4},
        SlotCase{"WebView::Navigate", SLOT(ICoreWebView2, Navigate(nullptr)), 5},
        SlotCase{"WebView::AddScriptToExecuteOnDocumentCreated",
                 SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated(nullptr, nullptr)), 27},
        SlotCase{"WebView::add_NavigationCompleted", SLOT(ICoreWebView2, add_NavigationCompleted(nullptr, nullptr)),
                 15},
        SlotCase{"WebView::add_ProcessFailed", SLOT(ICoreWebView2, add_ProcessFailed(nullptr, nullptr)), 25},
        SlotCase{"WebView::Reload", SLOT(ICoreWebView2, Reload()), 31},
        SlotCase{"ProcessFailedEventArgs::get_ProcessFailedKind",
                 SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind(nullptr)), 3},
        SlotCase{"NavigationCompletedEventArgs::get_IsSuccess",
                 SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess(nullptr)), 3},
        SlotCase{"NavigationCompletedEventArgs::get_WebErrorStatus",
                 SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus(nullptr)), 4},
        SlotCase{"NavigationCompletedEventArgs2::get_HttpStatusCode",
                 SLOT(ICoreWebView2NavigationCompletedEventArgs2, get_HttpStatusCode(nullptr)), 6},
        SlotCase{"WebView::PostWebMessageAsJson", SLOT(ICoreWebView2, PostWebMessageAsJson(nullptr)), 32},
        SlotCase{"WebView::add_WebMessageReceived", SLOT(ICoreWebView2, add_WebMessageReceived(nullptr, nullptr)), 34},
        SlotCase{"WebView::add_WebResourceRequested", SLOT(ICoreWebView2, add_WebResourceRequested(nullptr, nullptr)),
                 55},
        SlotCase{"WebView::AddWebResourceRequestedFilter",
                 SLOT(ICoreWebView2, AddWebResourceRequestedFilter(nullptr, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)),
                 57},
        SlotCase{"WebView19::put_MemoryUsageTargetLevel",
                 SLOT(ICoreWebView2_19, put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW)), 120},
        SlotCase{"WebView4::add_DownloadStarting", SLOT(ICoreWebView2_4, add_DownloadStarting(nullptr, nullptr)), 75},
        SlotCase{"WebView::add_NewWindowRequested", SLOT(ICoreWebView2, add_NewWindowRequested(nullptr, nullptr)), 44},
        SlotCase{"WebView::add_DocumentTitleChanged", SLOT(ICoreWebView2, add_DocumentTitleChanged(nullptr, nullptr)),
                 46},
        SlotCase{"WebView::get_DocumentTitle", SLOT(ICoreWebView2, get_DocumentTitle(nullptr)), 48},
        SlotCase{"WebView::add_WindowCloseRequested", SLOT(ICoreWebView2, add_WindowCloseRequested(nullptr, nullptr)),
                 59},
        SlotCase{"NewWindowRequestedEventArgs::get_Uri", SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri(nullptr)),
                 3},
        SlotCase{"NewWindowRequestedEventArgs::put_NewWindow",
                 SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow(nullptr)), 4},
        SlotCase{"NewWindowRequestedEventArgs::put_Handled",
                 SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled(TRUE)), 6},
        SlotCase{"NewWindowRequestedEventArgs::get_IsUserInitiated",
                 SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated(nullptr)), 8},
        SlotCase{"NewWindowRequestedEventArgs::GetDeferral",
                 SLOT(ICoreWebView2NewWindowRequestedEventArgs, GetDeferral(nullptr)), 9},
        SlotCase{"NewWindowRequestedEventArgs::get_WindowFeatures",
                 SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures(nullptr)), 10},
        SlotCase{"WindowFeatures::get_HasPosition", SLOT(ICoreWebView2WindowFeatures, get_HasPosition(nullptr)), 3},
        SlotCase{"WindowFeatures::get_HasSize", SLOT(ICoreWebView2WindowFeatures, get_HasSize(nullptr)), 4},
        SlotCase{"WindowFeatures::get_Height", SLOT(ICoreWebView2WindowFeatures, get_Height(nullptr)), 7},
        SlotCase{"WindowFeatures::get_Width", SLOT(ICoreWebView2WindowFeatures, get_Width(nullptr)), 8},
        SlotCase{"Deferral::Complete", SLOT(ICoreWebView2Deferral, Complete()), 3},
        SlotCase{"DownloadStartingEventArgs::get_DownloadOperation",
                 SLOT(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation(nullptr)), 3},
        SlotCase{"DownloadStartingEventArgs::put_Cancel", SLOT(ICoreWebView2DownloadStartingEventArgs, put_Cancel(TRUE)),
                 5},
        SlotCase{"DownloadStartingEventArgs::get_ResultFilePath",
                 SLOT(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath(nullptr)), 6},
        SlotCase{"DownloadStartingEventArgs::put_ResultFilePath",
                 SLOT(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath(nullptr)), 7},
        SlotCase{"DownloadStartingEventArgs::put_Handled",
                 SLOT(ICoreWebView2DownloadStartingEventArgs, put_Handled(FALSE)), 9},
        SlotCase{"DownloadOperation::add_StateChanged",
                 SLOT(ICoreWebView2DownloadOperation, add_StateChanged(nullptr, nullptr)), 7},
        SlotCase{"DownloadOperation::get_Uri", SLOT(ICoreWebView2DownloadOperation, get_Uri(nullptr)), 9},
        SlotCase{"DownloadOperation::get_ResultFilePath",
                 SLOT(ICoreWebView2DownloadOperation, get_ResultFilePath(nullptr)), 15},
        SlotCase{"DownloadOperation::get_State", SLOT(ICoreWebView2DownloadOperation, get_State(nullptr)), 16},
        SlotCase{"DownloadOperation::get_InterruptReason",
                 SLOT(ICoreWebView2DownloadOperation, get_InterruptReason(nullptr)), 17},
        SlotCase{"DownloadOperation::get_CanResume", SLOT(ICoreWebView2DownloadOperation, get_CanResume(nullptr)), 21},
        SlotCase{"WebMessageReceivedEventArgs::get_Source",
                 SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source(nullptr)), 3},
        SlotCase{"WebMessageReceivedEventArgs::TryGetWebMessageAsString",
                 SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString(nullptr)), 5},
        SlotCase{"WebResourceRequestedEventArgs::get_Request",
                 SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request(nullptr)), 3},
        SlotCase{"WebResourceRequestedEventArgs::put_Response",
                 SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response(nullptr)), 5},
        SlotCase{"WebResourceRequest::get_Uri", SLOT(ICoreWebView2WebResourceRequest, get_Uri(nullptr)), 3},
        // The backend's own objects, which the runtime calls.
        SlotCase{"EnvironmentOptions::get_TargetCompatibleBrowserVersion",
                 SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion(nullptr)), 7},
        SlotCase{"EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount",
                 SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount(nullptr)), 9},
        SlotCase{"EnvironmentCompletedHandler::Invoke",
                 SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke(S_OK, nullptr)), 3},
        SlotCase{"FocusChangedEventHandler::Invoke",
                 SLOT(ICoreWebView2FocusChangedEventHandler, Invoke(nullptr, nullptr)), 3},
        SlotCase{"DownloadStartingEventHandler::Invoke",
                 SLOT(ICoreWebView2DownloadStartingEventHandler, Invoke(nullptr, nullptr)), 3},
        SlotCase{"StateChangedEventHandler::Invoke",
                 SLOT(ICoreWebView2StateChangedEventHandler, Invoke(nullptr, nullptr)), 3},
        SlotCase{"WebMessageReceivedEventHandler::Invoke",
                 SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke(nullptr, nullptr)), 3}),
    [](const auto& info) {
        // Test names may hold letters, digits and underscores, so WebView::Reload becomes
        // WebView__Reload. The names must still differ after this change. The cast is needed
        // because isalnum is undefined for negative values, which a plain char can have.
        std::string name = info.param.method;
        for (auto& character : name)
            if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
        return name;
    });

#undef SLOT

}  // namespace
}  // namespace selvaro::shell::win32

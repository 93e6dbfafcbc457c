// The quick window, the global shortcut handler and the hand-over from a
// second copy, against the fake platform.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>

#include "application.h"
#include "config/config.h"
#include "config/origins.h"
#include "fake_platform.h"
#include "main_window.h"
#include "quick_window.h"
#include "selvaro/handover.h"
#include "shell/registered_shortcuts.h"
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

// The tests run the assembled program, or the shortcut registration by itself, on a fake platform
// and compare what it leaves in the platform's log: requests in order, notices and on-screen
// messages. Steps reach the program as the platform would bring them, through functions in that
// log such as portal_answer, key_report and handover_receiver. requests_of assembles a new program
// and returns what requests_after_start gives for the steps, so its expectations begin with the
// steps' own effects. Tests of start-up call run instead and also see the claim, the grab and the
// first window. Table rows share no run, log or policy.
std::vector<std::string> requests_of(fake::FakeRun& run, std::function<void(const shell::ShellHandle&)> steps) {
    return run.requests_after_start(assemble_application().value(), std::move(steps));
}

// Used both for the shortcuts the tests register themselves and for the ones the program is
// expected to declare, Control+Shift+A and Control+Shift+Q.
const ModifierSet ControlShift{Modifier::Control, Modifier::Shift};

// The order is a rule: the claim comes before the grab so that a second copy takes no keys, and
// the grab before the window so that a refused shortcut stops start-up with nothing on screen.
TEST(Assembly, GuardFirstThenShortcutsThenWindowsAndTray) {
    fake::FakeRun run;
    run.run(assemble_application().value());
    // Stops the test when there are fewer, since begin() + 4 would then run past the end of the
    // vector.
    ASSERT_GE(run.log->requests.size(), 4u);
    // Compares the first four requests and leaves room for what follows, such as the entry for the
    // end of the loop.
    EXPECT_THAT(std::vector(run.log->requests.begin(), run.log->requests.begin() + 4),
                ElementsAre("claim", "grab:2", "create:main", "tray"));
    ASSERT_EQ(run.log->grabbed.size(), 2u);
    // The place in this list is the index that key reports and handler ids use in the later tests:
    // 0 for the main window, 1 for the quick window.
    const auto& show = run.log->grabbed[0];
    const auto& quick = run.log->grabbed[1];
    // std::tie takes lvalues, which string literals are, so id and description can be compared as
    // one pair without copies.
    EXPECT_EQ(std::tie(show.id, show.description), std::tie("show-main-window", "AI Selvaro 창 열기"));
    EXPECT_EQ(show.keys, (shell::Shortcut{ControlShift, Key::A}));
    EXPECT_EQ(std::tie(quick.id, quick.description), std::tie("quick-question", "AI Selvaro 빠른 질문"));
    EXPECT_EQ(quick.keys, (shell::Shortcut{ControlShift, Key::Q}));
}

// The desktop may bind fewer shortcuts than asked, at start or later: the user
// hears once about each shortcut and kind of limit, never again.
TEST(ShortcutLimits, EachIsToldOnceInOneNotice) {
    using Answer = shell::PortalSessionReport::Kind;
    fake::FakeRun run;
    // A Wayland session sends the registration to the portal first; on X11 the keys would be
    // grabbed straight away.
    run.log->wayland_session = true;
    run.run(assemble_application().value(), [&](const shell::ShellHandle&) {
        // Advancing by zero runs the work an answer has queued without moving the clock on, so
        // each report is dealt with before the next arrives.
        const auto answer = [&](shell::PortalSessionReport report) {
            run.log->portal_answer(report);
            run.log->timers->advance(std::chrono::milliseconds(0));
        };
        // The keys stand in the order of the shortcuts, so the empty string at place 1 means that
        // quick got none: the first notice names that one alone.
        answer({Answer::Bound, {"CTRL+SHIFT+a", ""}});
        // The same limit for the same shortcut again adds no notice.
        answer({Answer::Bound, {"CTRL+SHIFT+a", ""}});
        // Declining leaves both unbound, but quick has been told of already, so the second notice
        // names the main window's shortcut alone.
        answer({Answer::Declined});
        // Nothing is new in this answer either. The closes that follow are one more than
        // MaxRebindsUnused: those within the limit are bound again, the last one moves the program
        // to the grabs and brings the third notice.
        answer({Answer::Declined});
        // Closed until the portal is given up on: the grabs take over.
        for (int close = 0; close <= shell::MaxRebindsUnused; ++close) answer({Answer::ClosedBound});
    });
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    // One notice each for the first Bound, the first Declined and the fall-back; the repeated
    // answers and the closes that were bound again add none.
    ASSERT_EQ(run.log->notices.size(), 3u);
    const auto& quick_unbound = run.log->notices[0].body;
    EXPECT_THAT(quick_unbound, HasSubstr("AI Selvaro 빠른 질문 (Control+Shift+Q)"));
    EXPECT_THAT(quick_unbound, Not(HasSubstr("창 열기")));
    EXPECT_THAT(quick_unbound, HasSubstr("키보드 단축키"));
    EXPECT_THAT(run.log->notices[1].body, HasSubstr("AI Selvaro 창 열기 (Control+Shift+A)"));
    EXPECT_THAT(run.log->notices[1].body, Not(HasSubstr("빠른 질문")));
    // After the portal's session was lost: the way out of the grabs, and why.
    const auto& lost = run.log->notices[2].body;
    EXPECT_THAT(lost, HasSubstr("연결을 끊고"));
    // Both shortcuts are named again although each was already reported as unbound: working
    // through grabs is another kind of limit and is counted apart.
    EXPECT_THAT(lost, HasSubstr("AI Selvaro 창 열기 (Control+Shift+A), AI Selvaro 빠른 질문 (Control+Shift+Q)"));
    EXPECT_THAT(lost, HasSubstr("X11"));
    EXPECT_THAT(lost, HasSubstr("ai-selvaro --show"));
    // This phrase says that something is not provided, which would be the wrong reason here: the
    // portal was there and its session was lost.
    EXPECT_THAT(lost, Not(HasSubstr("제공하지 않아")));
}

// A closed portal session is replaced while the desktop had bound the
// shortcuts in it, up to a few times in a row without a shortcut used.
TEST(PortalSession, ClosedSessionsAreBoundAgainOrGivenUpOn) {
    using Step = shell::PortalSessionPolicy::Step;
    // A close carries the step the policy has to answer with; a use has none, because
    // shortcut_used gives nothing to compare.
    struct Event {
        enum { ClosedBound, ClosedUnbound, Used } what;
        std::optional<Step> step;  // for a close
    };
    // Three closes in a row are bound again and the fourth falls back. A use starts the count
    // over: in the third case the close after Used is the fourth in all but the first since the
    // use, so it is bound again. A close before binding falls back at once, however few came
    // before it.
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
        // The policy remembers the closes so far, so each case needs a new one.
        shell::PortalSessionPolicy policy;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].what == Event::Used) {
                policy.shortcut_used();
                continue;
            }
            // The optional is dereferenced unchecked, so every close in the table must give its
            // step.
            EXPECT_EQ(policy.session_closed(events[i].what == Event::ClosedBound), *events[i].step)
                << name << ", event " << i;
        }
    }
}

// The program's own lines on standard error, without the program's name.
std::vector<std::string> logged_lines(const std::string& captured) {
    std::vector<std::string> lines;
    std::istringstream stream(captured);
    for (std::string line; std::getline(stream, line);) {
        // getline cuts at the line feed only; where text output ends lines with a carriage return
        // and a line feed, the return would stay and spoil the comparison.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Cuts at the first colon and space alone: "prog: refused X: no" becomes "refused X: no",
        // with the later colon kept. A line without that mark is taken whole.
        const auto name_end = line.find(": ");
        lines.push_back(name_end == std::string::npos ? line : line.substr(name_end + 2));
    }
    return lines;
}

// Which means registers the shortcuts, and what is reported and logged, as the
// session and the desktop portal allow. Each case registers two shortcuts, then
// gives the latest portal session its answers in turn (nullopt: a press of a
// shortcut through it), letting the loop run after each.
TEST(RegisteredShortcuts, PortalOrGrabsAsTheSessionAndThePortalAllow) {
    using Answer = shell::PortalSessionReport::Kind;
    using Kind = shell::ShortcutLimit::Kind;
    using Limit = std::pair<Kind, std::vector<std::size_t>>;
    // The order matters: limits and key reports name a shortcut by its place here, so {1} in a
    // case below means quick and {0, 1} means both.
    const std::vector<shell::ShortcutBinding> shortcuts{{"show", "Show", {ControlShift, Key::A}},
                                                        {"quick", "Quick", {ControlShift, Key::Q}}};
    // One string of keys for each shortcut, in the order they were registered.
    const shell::PortalSessionReport bound_both{Answer::Bound, {"CTRL+SHIFT+a", "CTRL+SHIFT+q"}};
    const shell::PortalSessionReport closed_bound{Answer::ClosedBound};
    // Left empty on purpose: in a list of answers an empty optional stands for a press.
    const std::optional<shell::PortalSessionReport> press;
    const std::string no_portal = "no desktop portal with global shortcuts on the session bus: not there";
    // Goes into the fake as the reason for refusing the grab and is expected back word for word at
    // the end of a log line.
    const std::string taken_elsewhere = "HotKey already registered: Control+Shift+Q";
    const std::string wayland = "Wayland session";
    const std::string binding = "binding the global shortcuts through the desktop portal";
    // Written as id=keys pairs. A shortcut without keys is left out of the list, as the case with
    // one unbound shortcut shows.
    const std::string binds_both = "the desktop portal binds the global shortcuts: show=CTRL+SHIFT+a quick=CTRL+SHIFT+q";
    const std::string bound_again = "the desktop portal closed the global-shortcuts session; binding them again";
    // Appended to whichever reason led from the portal to the grabs, so the line tells both.
    const std::string instead = "; grabbing the global shortcuts on the X server instead";
    // The defaults describe a Wayland session with a working portal and free keys; a row names
    // only what differs. Empty lists are expectations too: no request, no limit, nothing logged.
    // Designated initializers must follow the order of these fields, so moving a field means
    // reordering the rows.
    struct Case {
        const char* name;
        bool wayland = true;
        bool portal = true;
        bool grabs_refused = false;
        std::vector<std::optional<shell::PortalSessionReport>> answers;
        bool registered = true;
        std::vector<std::string> requests;
        std::vector<Limit> limits;
        std::vector<std::string> log;
    };
    // When an answer comes decides what it means. A failure of the first session leaves the
    // shortcuts unbound without trying the grabs, while a failure after a closed one falls back to
    // them. A refused grab at the start makes the registration fail, but as a fallback it leaves
    // the registration in place with both reported as NotBound. "portal keeps closing" asks the
    // portal four times, the first time and three more, before it grabs.
    const Case cases[] = {
        {.name = "X11 session", .wayland = false, .requests = {"grab:2"}},
        {.name = "X11 session, a shortcut taken by another program", .wayland = false, .grabs_refused = true, .registered = false},
        {.name = "portal binds both",
         .answers = {bound_both},
         .requests = {"portal:2"},
         .log = {wayland, binding, binds_both}},
        {.name = "portal leaves one without keys",
         .answers = {shell::PortalSessionReport{Answer::Bound, {"CTRL+SHIFT+a", ""}}},
         .requests = {"portal:2"},
         .limits = {{Kind::NotBound, {1}}},
         .log = {wayland, binding, "the desktop portal binds the global shortcuts: show=CTRL+SHIFT+a"}},
        {.name = "user declines",
         .answers = {shell::PortalSessionReport{Answer::Declined}},
         .requests = {"portal:2"},
         .limits = {{Kind::NotBound, {0, 1}}},
         .log = {wayland, binding,
                 "the global shortcuts were not bound: the desktop portal answered that the user declined them"}},
        {.name = "no portal",
         .portal = false,
         .requests = {"grab:2"},
         .limits = {{Kind::OnlyInX11Programs, {0, 1}}},
         .log = {wayland, no_portal + instead}},
        {.name = "no portal, a shortcut taken by another program",
         .portal = false,
         .grabs_refused = true,
         .registered = false,
         .log = {wayland, no_portal + instead}},
        {.name = "first session fails",
         .answers = {shell::PortalSessionReport{Answer::Failed, {}, "the desktop portal refused CreateSession: no"}},
         .requests = {"portal:2"},
         .limits = {{Kind::NotBound, {0, 1}}},
         .log = {wayland, binding, "the desktop portal refused CreateSession: no"}},
        {.name = "closed session is bound again",
         .answers = {bound_both, closed_bound, bound_both},
         .requests = {"portal:2", "portal:close", "portal:2"},
         .log = {wayland, binding, binds_both, bound_again, binding, binds_both}},
        {.name = "portal keeps closing",
         .answers = {bound_both, closed_bound, closed_bound, closed_bound, closed_bound},
         .requests = {"portal:2", "portal:close", "portal:2", "portal:close", "portal:2", "portal:close", "portal:2",
                      "portal:close", "grab:2"},
         .limits = {{Kind::PortalSessionLost, {0, 1}}},
         .log = {wayland, binding, binds_both, bound_again, binding, bound_again, binding, bound_again, binding,
                 "the desktop portal keeps closing the global-shortcuts session" + instead}},
        {.name = "a press between the closes",
         .answers = {closed_bound, closed_bound, closed_bound, press, closed_bound},
         .requests = {"portal:2", "portal:close", "portal:2", "portal:close", "portal:2", "portal:close", "portal:2",
                      "portal:close", "portal:2"},
         .log = {wayland, binding, bound_again, binding, bound_again, binding, bound_again, binding, bound_again,
                 binding}},
        {.name = "closed before binding",
         .answers = {shell::PortalSessionReport{Answer::ClosedUnbound}},
         .requests = {"portal:2", "portal:close", "grab:2"},
         .limits = {{Kind::PortalSessionLost, {0, 1}}},
         .log = {wayland, binding, "the desktop portal closed the global-shortcuts session before binding them" +
                                       instead}},
        {.name = "no new session",
         .answers = {closed_bound, shell::PortalSessionReport{Answer::Failed, {}, "the desktop portal refused X: no"}},
         .requests = {"portal:2", "portal:close", "portal:2", "portal:close", "grab:2"},
         .limits = {{Kind::PortalSessionLost, {0, 1}}},
         .log = {wayland, binding, bound_again, binding, "the desktop portal refused X: no",
                 "the desktop portal gave no new session" + instead}},
        {.name = "fallback grab refused",
         .grabs_refused = true,
         .answers = {shell::PortalSessionReport{Answer::ClosedUnbound}},
         .requests = {"portal:2", "portal:close"},
         .limits = {{Kind::NotBound, {0, 1}}},
         .log = {wayland, binding,
                 "the desktop portal closed the global-shortcuts session before binding them" + instead,
                 "the global shortcuts could not be grabbed either: " + taken_elsewhere}},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<fake::FakeLog>();
        // These settings have to be in the log before start, which already chooses between portal
        // and grabs.
        log->wayland_session = c.wayland;
        if (!c.portal) log->portal_absent = no_portal;
        if (c.grabs_refused) log->refuse_shortcuts = taken_elsewhere;
        fake::FakePlatform platform(log, {});
        // Declared before the registration, whose callback refers to it, so that it is destroyed
        // after it.
        std::vector<Limit> limits;
        ::testing::internal::CaptureStderr();
        // Kept until the end of the round: letting go of the registration closes a portal session,
        // and a "portal:close" too many would then stand in the requests compared below.
        auto registered = shell::RegisteredShortcuts::start(
            platform, shortcuts, [](std::size_t, shell::KeyReport) { return shell::KeyboardAfterReport::Free; },
            [&](const shell::ShortcutLimit& limit) { limits.emplace_back(limit.kind, limit.indices); });
        for (const auto& answer : c.answers) {
            if (answer) {
                log->portal_answer(*answer);
            } else {
                // Down and Up together make one whole press of quick. It counts as a use and so
                // renews the allowance of rebinds.
                log->key_report(1, shell::KeyReport::Down);
                log->key_report(1, shell::KeyReport::Up);
            }
            // Lets a rebind or fall-back set off by this answer happen first, so that the next
            // answer finds the new session.
            log->timers->advance(std::chrono::milliseconds(0));
        }
        // googletest allows one capture of standard error at a time, so this one has to end before
        // the next round begins.
        const auto lines = logged_lines(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(registered.has_value(), c.registered) << c.name;
        EXPECT_EQ(log->requests, c.requests) << c.name;
        EXPECT_EQ(limits, c.limits) << c.name;
        EXPECT_EQ(lines, c.log) << c.name;
    }
}

// The keys of a portal session reach the program, which decides what the
// keyboard does after each; the session is closed with the registration.
TEST(RegisteredShortcuts, PortalKeysReachTheProgramAndTheSessionEndsWithTheHold) {
    using shell::KeyReport;
    auto log = std::make_shared<fake::FakeLog>();
    log->wayland_session = true;
    fake::FakePlatform platform(log, {});
    // The callback below writes here, so this has to outlive the registration.
    std::vector<std::pair<std::size_t, KeyReport>> keys;
    ::testing::internal::CaptureStderr();
    auto registered = shell::RegisteredShortcuts::start(
        platform, {{"show", "Show", {ControlShift, Key::A}}, {"quick", "Quick", {ControlShift, Key::Q}}},
        [&](std::size_t index, KeyReport key) {
            // Gives different answers for Down and Up, so the checks on key_report show that the
            // program's own answer comes back to the platform and not a fixed one.
            keys.emplace_back(index, key);
            return key == KeyReport::Down ? shell::KeyboardAfterReport::HoldUntilFocused
                                          : shell::KeyboardAfterReport::Free;
        },
        [](const shell::ShortcutLimit&) {});
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(registered.has_value()) << registered.error().message;
    EXPECT_EQ(log->key_report(1, KeyReport::Down), shell::KeyboardAfterReport::HoldUntilFocused);
    EXPECT_EQ(log->key_report(1, KeyReport::Up), shell::KeyboardAfterReport::Free);
    EXPECT_THAT(keys, ElementsAre(std::pair{std::size_t{1}, KeyReport::Down}, std::pair{std::size_t{1}, KeyReport::Up}));
    // Drops the registration held inside the result; the result itself still has a value. Ending
    // the hold is what closes the session.
    registered->reset();
    EXPECT_THAT(log->requests, ElementsAre("portal:2", "portal:close"));
}

// A Wayland session without the desktop portal falls back to the grabs while
// the services start: the notice still goes out, once, and the program starts
// as usual.
TEST(ShortcutLimits, ReportedDuringStartUpIsToldOnce) {
    fake::FakeRun run;
    run.log->wayland_session = true;
    // Set before the run, because the limit has to arise while the program is still starting,
    // before its loop handles events.
    run.log->portal_absent = "no desktop portal with global shortcuts on the session bus";
    run.run(assemble_application().value());
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    ASSERT_EQ(run.log->notices.size(), 1u);
    const auto& fallback = run.log->notices[0].body;
    EXPECT_THAT(fallback, HasSubstr("X11"));
    EXPECT_THAT(fallback, HasSubstr("ai-selvaro --show"));
    EXPECT_THAT(fallback, HasSubstr("ai-selvaro --quick"));
    // The grab took place although the portal was absent; the window and the tray after it show
    // that the limit did not stop start-up.
    EXPECT_THAT(run.log->requests, ::testing::Contains("grab:2"));
    EXPECT_THAT(run.log->requests, ::testing::Contains("create:main"));
    EXPECT_THAT(run.log->requests, ::testing::Contains("tray"));
}

TEST(Assembly, ASecondCopyEndsBeforeTouchingAnything) {
    using Message = std::pair<shell::UserMessageKind, std::string>;
    // Taken from the program's own texts, so a change of wording does not break the test.
    const std::string not_answering = config::make_app_config().texts.not_answering;
    // A hand-over that was taken ends silently with status 0. One that got no answer has its own
    // exit status and a warning on screen, since otherwise the user would see nothing happen.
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
        // Both ways out are ordinary ends with a status, not errors, unlike a refused shortcut.
        ASSERT_TRUE(run.result.has_value());
        EXPECT_EQ(*run.result, c.status);
        // The claim is the whole log: no keys grabbed, no window, no tray.
        EXPECT_THAT(run.log->requests, ElementsAre("claim"));
        EXPECT_EQ(run.log->user_messages, c.messages);
    }
}

TEST(Assembly, AShortcutHeldElsewhereStopsStartUpBeforeAnyWindow) {
    fake::FakeRun run;
    run.log->refuse_shortcuts = "HotKey already registered: Control+Shift+Q";
    run.run(assemble_application().value());
    ASSERT_FALSE(run.result.has_value());
    // The platform's reason comes last, behind the stage that failed, so the user can read which
    // keys are taken.
    EXPECT_EQ(run.result.error().message,
              "error while running the application: global-shortcut: HotKey already registered: Control+Shift+Q");
    // A refused grab leaves no request in the fake's log, so the claim stands alone.
    EXPECT_THAT(run.log->requests, ElementsAre("claim"));
}

TEST(QuickWindow, IsCreatedWithItsSettingsThenBroughtBack) {
    fake::FakeRun run;
    // The first call finds no quick window and creates one. Putting it away adds no request, and
    // the second call finds it by its label and brings it back instead of making another.
    auto requests = requests_of(run, [&](const shell::ShellHandle& shell) {
        open_quick_window(shell);
        run.log->put_away("quick");
        open_quick_window(shell);
    });
    EXPECT_THAT(requests, ElementsAre("create:quick", "quick:restore", "quick:show", "quick:bring_to_front"));
    // The main window was created during start-up, so the last one created is quick.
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
    // Left unset, which is not the same as switched off.
    EXPECT_FALSE(quick.devtools.has_value());
}

TEST(QuickWindow, AfterClosingTheNextPressMakesANewOne) {
    fake::FakeRun run;
    auto requests = requests_of(run, [](const shell::ShellHandle& shell) {
        open_quick_window(shell);
        (void)shell.get_window("quick")->close();
        // Posted so that it runs after the destruction that close has set going. By then the old
        // window is gone and a new one is made; nothing is restored.
        shell::runtime_of(shell)->post([shell] { open_quick_window(shell); });
    });
    EXPECT_THAT(requests, ElementsAre("create:quick", "quick:destroy", "create:quick"));
}

// Dispatched by the id of the declared shortcut, never by its keys (which the desktop may have changed).
TEST(GlobalShortcut, OnlyPressesOfTheTwoDeclaredShortcutsAct) {
    struct Case {
        std::uint32_t id;
        ShortcutEvent::State state;
        std::vector<std::string> expected;
    };
    const auto Pressed = ShortcutEvent::State::Pressed;
    const auto Released = ShortcutEvent::State::Released;
    // Id 2 is the first one past the two declared shortcuts and must do nothing; so must a release
    // of either declared one.
    const Case cases[] = {
        {0, Pressed, {"main:restore", "main:show", "main:bring_to_front"}},
        {1, Pressed, {"create:quick"}},
        {0, Released, {}},
        {1, Released, {}},
        {2, Pressed, {}},
    };
    for (const auto& c : cases) {
        fake::FakeRun run;
        auto requests = requests_of(run, [&](const shell::ShellHandle& shell) {
            // With the main window off screen a press has to restore, show and raise it, so all
            // three requests appear.
            run.log->put_away("main");
            // Keys the desktop bound in place of the declared ones change nothing.
            on_global_shortcut(shell, shell::Shortcut{{Modifier::Alt}, Key::Z}, ShortcutEvent{c.id, c.state});
        });
        EXPECT_EQ(requests, c.expected) << "id " << c.id;
    }
}

// What the platform reports of the keys reaches the handler as one press per keystroke.
TEST(GlobalShortcut, KeyReportsOfTheGrabActOncePerKeystroke) {
    using shell::KeyReport;
    fake::FakeRun run;
    auto requests = requests_of(run, [&](const shell::ShellHandle&) {
        const auto& report = run.log->key_report;
        // Only the first Down is a press. The second comes without an Up before it, so it belongs
        // to the same keystroke, and the extra Up changes nothing.
        for (auto step : {KeyReport::Down, KeyReport::Repeat, KeyReport::Down, KeyReport::Up, KeyReport::Up})
            report(1, step);
        // Off screen again, so that the next press leaves requests that tell it from the first.
        run.log->put_away("quick");
        // An Up has come since the last press, so this Down counts as a new one.
        report(1, KeyReport::Down);
    });
    // One creation and one return to the screen: two presses out of six reports.
    EXPECT_THAT(requests, ElementsAre("create:quick", "quick:restore", "quick:show", "quick:bring_to_front"));
}

// Keys typed after a press belong to the window the press gives the focus to;
// the platform holds them only then.
TEST(GlobalShortcut, AskTheKeyboardHeldOnlyWhenAPressGivesAWindowTheFocus) {
    using shell::KeyReport;
    constexpr auto Hold = shell::KeyboardAfterReport::HoldUntilFocused;
    constexpr auto Free = shell::KeyboardAfterReport::Free;
    fake::FakeRun run;
    // One answer for each report, in the order they were sent.
    std::vector<shell::KeyboardAfterReport> after;
    auto requests = requests_of(run, [&](const shell::ShellHandle&) {
        const auto& report = run.log->key_report;
        for (auto step : {KeyReport::Down, KeyReport::Repeat, KeyReport::Up,  // a new quick window
                          KeyReport::Down, KeyReport::Up,                     // shown, not in front: brought there
                          KeyReport::Down, KeyReport::Up})                    // already in front
            after.push_back(report(1, step));
    });
    // The third press leaves no request, as the window is in front already.
    EXPECT_THAT(requests, ElementsAre("create:quick", "quick:bring_to_front"));
    // Read in groups of three, two and two. The first press creates the window and the second
    // raises it, so both hold the keyboard. The third moves no focus and must not hold it, as
    // there would be no focus change to wait for.
    EXPECT_THAT(after, ElementsAre(Hold, Free, Free, Hold, Free, Free, Free));
}

TEST(SecondInstance, ShowsMainAndClosesQuickThroughTheLoop) {
    fake::FakeRun run;
    bool answered = false;
    auto requests = requests_of(run, [&](const shell::ShellHandle& shell) {
        // Off screen, so that showing it leaves its full row of requests.
        run.log->put_away("main");
        open_quick_window(shell);
        const std::vector<std::string> arguments{"/usr/bin/ai-selvaro", "a|b"};
        // Encoded as a second copy would send it. Neither argument is a known action, so the usual
        // one follows: show main, close quick.
        const auto data = shell::encode_handover("/home/user", arguments);
        run.log->handover_receiver(data, [&] { answered = true; });
    });
    // Main is brought up before quick is destroyed.
    EXPECT_THAT(requests, ElementsAre("create:quick", "main:restore", "main:show", "main:bring_to_front",
                                      "quick:destroy"));
    EXPECT_TRUE(answered);
    EXPECT_THAT(run.log->notices, IsEmpty()) << "closing quick is not closing main";
}

// A hand-over that reaches a first copy that has ended is let go unanswered,
// so the copy waiting for it tries again instead of ending as if it was handled.
TEST(SecondInstance, AHandOverReachingAnEndedCopyIsNotAnswered) {
    fake::FakeRun run;
    run.run(assemble_application().value());
    // The receiver stays in the log after the run. Calling an empty function would throw and hide
    // what is tested here.
    ASSERT_TRUE(run.log->handover_receiver);
    // run leaves the runtime alive in the FakeRun; dropping it makes this copy an ended one while
    // its receiver can still be called.
    run.runtime.reset();
    bool answered = false;
    const std::vector<std::string> arguments{"/usr/bin/ai-selvaro"};
    run.log->handover_receiver(shell::encode_handover("/home/user", arguments), [&] { answered = true; });
    EXPECT_FALSE(answered);
}

// --show, --quick and --quit from a second copy do their action in place of
// the usual one; any other command line does the usual.
TEST(SecondInstance, CommandLineActionsReplaceTheUsualOne) {
    // The creation comes from the setup each case shares; what follows is the usual action,
    // showing main and closing quick.
    const std::vector<std::string> usual{"create:quick", "main:restore", "main:show", "main:bring_to_front",
                                         "quick:destroy"};
    // An action counts only when written exactly, in lower case with both dashes and no value. Two
    // actions together cancel each other and give the usual one. With --hidden beside --quit
    // nothing follows the setup: the program neither quits nor shows a window.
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
            // Both windows are put away so that bringing either one back shows in the requests.
            run.log->put_away("main");
            run.log->put_away("quick");
            // The answer to the second copy is not looked at here, so the callback is empty.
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
        // The arguments go to the assembly itself, as no second copy is involved.
        run.run(assemble_application(arguments).value());
        ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
        const auto& all = run.log->requests;
        // Keeps the requests from the main window's creation up to the end of the loop, leaving
        // out the claim and the grab before it. The creation must come before the end mark for the
        // range to be valid.
        const auto start = std::ranges::find(all, "create:main");
        const auto end = std::ranges::find(all, fake::LoopEnded);
        EXPECT_EQ(std::vector<std::string>(start, end), expected) << ::testing::PrintToString(arguments);
    }
}

}  // namespace
}  // namespace selvaro

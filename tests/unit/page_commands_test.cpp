// Page commands: the program's "greet", and the router that sends every call
// to the program, through the permission check to a shell component, or back
// with a refusal.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "application.h"
#include "fake_platform.h"
#include "greet.h"

namespace selvaro {
namespace {

using shell::Json;
using shell::PageCall;
using shell::PageOrigin;

// What one page call came back with. `answered` stays false until the reply callback runs, so a
// test can tell a call that was left alone from one refused with `ok` false. `value` holds the
// result or, for a refusal, its text.
struct Answer {
    bool answered = false;
    bool ok = false;
    Json value;
};

// The callback holds a reference to `answer`, so the caller's Answer has to be declared before the
// call and outlive it.
PageCall make_call(std::string command, std::variant<Json, shell::RawBody> arguments, Answer& answer) {
    return PageCall(std::move(command), std::move(arguments), "main", "main",
                    PageOrigin::remote("http://127.0.0.1:47815/"),
                    [&answer](bool ok, const Json& value) {
                        // Checked before the assignment sets the flag; a second reply would
                        // otherwise overwrite the first without a trace.
                        EXPECT_FALSE(answer.answered) << "answered twice";
                        answer = {true, ok, value};
                    });
}

// The tail of a successful greeting. An empty name still gets it: `Hello, ! You've been greeted
// from C++!`.
const std::string Closing = "! You've been greeted from C++!";
// Both kinds of refusal start with this, the missing key and the value of a wrong type; only what
// follows differs.
const std::string Invalid = "invalid args `name` for command `greet`: ";

// An object with the key is accepted whatever else it holds, and the name goes into the text as it
// is, without trimming or escaping. A bare string, an array and null all count as lacking the key,
// while raw bytes have a text of their own.
TEST(Greet, AnswersOrRefusesWithTheExactTexts) {
    struct Case {
        std::variant<Json, shell::RawBody> arguments;
        bool ok;
        std::string text;  // the whole answer, or for refusals by type the beginning
    } cases[] = {
        {Json{{"name", "World"}}, true, "Hello, World" + Closing},
        {Json{{"name", ""}}, true, "Hello, " + Closing},
        {Json{{"name", "<b>x</b>"}}, true, "Hello, <b>x</b>" + Closing},
        {Json{{"name", "법령"}, {"extra", 1}}, true, "Hello, 법령" + Closing},
        {Json::object(), false, Invalid + "command greet missing required key name"},
        {Json("World"), false, Invalid + "command greet missing required key name"},
        {Json::array({"World"}), false, Invalid + "command greet missing required key name"},
        {Json(nullptr), false, Invalid + "command greet missing required key name"},
        {shell::RawBody{1, 2, 3}, false,
         Invalid + "command greet expected a value for key name but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        Answer answer;
        auto call = make_call("greet", c.arguments, answer);
        // True means that greet took the call, not that it succeeded: the refused rows return true
        // as well.
        EXPECT_TRUE(handle_page_command(call));
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.ok, c.ok);
        // Comparing with a Json string also requires the answer to be a JSON string, not an object
        // that wraps the text.
        EXPECT_EQ(answer.value, Json(c.text));
    }
}

// Here the key is there and its value is wrong. `{"name": null}` is therefore told as the type
// null, whereas arguments that are null altogether are told as a missing key.
TEST(Greet, ANameThatIsNoStringIsRefusedNamingWhatWasFound) {
    const std::pair<Json, std::string> cases[] = {
        {Json(5), "integer"}, {Json(1.5), "floating point"}, {Json(true), "boolean"},
        {Json(nullptr), "null"}, {Json::array(), "sequence"}, {Json::object(), "map"},
    };
    for (const auto& [name, kind] : cases) {
        Answer answer;
        auto call = make_call("greet", Json{{"name", name}}, answer);
        EXPECT_TRUE(handle_page_command(call));
        EXPECT_FALSE(answer.ok);
        const auto text = answer.value.get<std::string>();
        // Only the two ends are compared, which leaves the wording between them open. For 5 the
        // text has to begin with the shared prefix and `invalid type: integer`.
        EXPECT_TRUE(text.starts_with(Invalid + "invalid type: " + kind)) << text;
        EXPECT_TRUE(text.ends_with("expected a string")) << text;
    }
}

TEST(Greet, OtherNamesAreNotItsBusiness) {
    using namespace std::string_literals;
    // The s suffix keeps the zero byte and the x behind it, so the last name has seven characters.
    // As a plain C string it would end after five and be equal to `greet`.
    for (const std::string& name : {"Greet"s, "greet "s, " greet"s, ""s, "plugin:greet"s, "greet\0x"s}) {
        Answer answer;
        auto call = make_call(name, Json{{"name", "x"}}, answer);
        // False has to come without a reply, because whoever takes the call next will answer it
        // and a call may be answered only once.
        EXPECT_FALSE(handle_page_command(call)) << name;
        EXPECT_FALSE(answer.answered);
    }
}

// Counts as remote: greet works from here, while the plugin command tried from it is refused.
const std::string RemotePage = "http://127.0.0.1:47815/";
// The program's own origin. Plugin commands can pass from here if the window has the grant.
const std::string LocalPage = "selvaro://localhost/";

// A call as the top frame of a page at `page` in `window` makes it through the
// bridge of the assembled program on the fake platform; the answer as the page gets it.
Answer bridge_call(const shell::PageBridge& bridge, const std::string& command, const Json& arguments,
                   const std::string& window, const std::string& page) {
    Answer answer;
    // Command and arguments cross the bridge as text in both directions, so the test also covers
    // the writing and reading of the messages.
    const auto message = Json{{"token", "t"}, {"id", 1}, {"command", command}, {"args", arguments}}.dump();
    // The reply has to arrive before on_message returns. The callback writes to a local variable
    // that is returned right after, so a later reply would be missed and `answered` would stay
    // false.
    bridge.on_message(message, {.document_url = page, .web_view_url = page, .top_frame = true, .label = window},
                      [&answer](const std::string& text) {
                          EXPECT_FALSE(answer.answered) << "answered twice";
                          const Json reply = Json::parse(text);
                          answer = {true, reply.at("ok").get<bool>(), reply.at("value")};
                      });
    return answer;
}

class Router : public ::testing::Test {
protected:
    // Starts the whole assembled program for a single call and makes that call from inside the
    // run, where the bridge is in place.
    Answer call(std::string command, Json arguments, std::string window, std::string page) {
        Answer answer;
        fake.run(assemble_application().value(), [&](const shell::ShellHandle&) {
            answer = bridge_call(fake.log->bridge, command, arguments, window, page);
        });
        return answer;
    }
    // A member rather than a local of call(), so that a test can still read the log once the call
    // has returned. GoogleTest builds a new fixture for each test.
    fake::FakeRun fake;
};

// The rows show the order of the decisions. `greet` is answered for remote pages too; a plugin
// name without a grant gets the ACL text; a granted one reaches its component, which can still
// refuse the arguments, as with the ftp address. A name that is neither, such as `nonsense`, is
// not found and never mentions the ACL.
TEST_F(Router, RoutesEachCallToItsAnswer) {
    const auto& remote = RemotePage;
    const auto& local = LocalPage;
    struct Case {
        const char* command;
        Json arguments;
        const char* window;
        std::string page;
        bool ok;
        Json value;
    } cases[] = {
        {"greet", {{"name", "World"}}, "main", remote, true, "Hello, World" + Closing},
        {"greet", {{"name", "World"}}, "quick", remote, true, "Hello, World" + Closing},
        {"Greet", {{"name", "World"}}, "main", remote, false, "Command Greet not found"},
        {"plugin:notification|notify", {{"title", "t"}}, "main", remote, false,
         "Command plugin:notification|notify not allowed by ACL"},
        {"plugin:window|close", Json::object(), "main", local, false, "Command plugin:window|close not allowed by ACL"},
        {"plugin:global-shortcut|register", Json::object(), "main", local, false,
         "Command plugin:global-shortcut|register not allowed by ACL"},
        {"plugin:app|name", Json::object(), "main", local, true, "AI Selvaro"},
        {"plugin:app|version", Json::object(), "quick", local, true, "0.1.3"},
        {"plugin:app|identifier", Json::object(), "main", local, true, "kr.norvale.quorvin"},
        {"plugin:app|name", Json::object(), "other", local, false, "Command plugin:app|name not allowed by ACL"},
        {"plugin:window|title", Json::object(), "main", local, true, "main title"},
        {"plugin:window|is_visible", Json::object(), "main", local, true, true},
        {"plugin:opener|open_url", {{"url", "https://example.org/"}}, "quick", local, false,
         "Command plugin:opener|open_url not allowed by ACL"},
        {"plugin:opener|open_url", {{"url", "ftp://example.org/"}}, "main", local, false,
         "Not allowed to open url ftp://example.org/"},
        // Granted, but not something this shell implements.
        {"plugin:menu|new", Json::object(), "main", local, false, "Command plugin:menu|new not found"},
        {"nonsense", Json::object(), "main", local, false, "Command nonsense not found"},
    };
    for (const auto& c : cases) {
        // A fresh run for each row, so that no row sees the bridge or the log left by an earlier
        // one.
        fake::FakeRun one;
        Answer answer;
        one.run(assemble_application().value(), [&](const shell::ShellHandle&) {
            answer = bridge_call(one.log->bridge, c.command, c.arguments, c.window, c.page);
        });
        ASSERT_TRUE(answer.answered) << c.command;
        EXPECT_EQ(answer.ok, c.ok) << c.command;
        EXPECT_EQ(answer.value, c.value) << c.command;
    }
}

TEST_F(Router, ALocalPageInMainOpensAllowedAddressesAndNotifies) {
    EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.org/a"}}, "main", LocalPage).ok);
    // An ok answer alone would not prove that anything was opened, so the platform's log is
    // checked for the unchanged address.
    EXPECT_THAT(fake.log->opened_urls, ::testing::ElementsAre("https://example.org/a"));

    // The second call gets a run of its own, and its log then holds only what the notification
    // did.
    fake::FakeRun second;
    Answer answer;
    second.run(assemble_application().value(), [&](const shell::ShellHandle&) {
        answer = bridge_call(second.log->bridge, "plugin:notification|notify", Json{{"title", "제목"}, {"body", "본문"}},
                             "main", LocalPage);
    });
    EXPECT_TRUE(answer.ok);
    // Has to stop the test on failure, as the lines below index the first notice.
    ASSERT_EQ(second.log->notices.size(), 1u);
    EXPECT_EQ(second.log->notices[0].title, "제목");
    EXPECT_EQ(second.log->notices[0].body, "본문");
}

// Links are the web view's to report, not a script's: pages get only the notification interface.
TEST_F(Router, EveryPageGetsTheNotificationInterfaceScriptAlone) {
    // No callback is needed: the scripts are handed over during the start and stay readable in the
    // log afterwards.
    fake.run(assemble_application().value());
    ASSERT_EQ(fake.log->bridge.scripts.size(), 1u);
    EXPECT_THAT(std::string(fake.log->bridge.scripts[0]), ::testing::HasSubstr("plugin:notification|"));
}

TEST_F(Router, TheOwnOriginServesTheWelcomePageWithItsPolicy) {
    fake.run(assemble_application().value());
    const auto response = fake.log->bridge.answer_own_origin("selvaro://localhost/");
    EXPECT_EQ(response.status, 200);
    // Each header is asserted before it is dereferenced, since it may be absent.
    ASSERT_TRUE(response.header("Content-Type"));
    EXPECT_EQ(*response.header("Content-Type"), "text/html");
    ASSERT_TRUE(response.header("Content-Security-Policy"));
    EXPECT_THAT(*response.header("Content-Security-Policy"), ::testing::HasSubstr("script-src 'self' 'unsafe-inline'"));
}

}  // namespace
}  // namespace selvaro

// The script bridge's rules, the same on every platform: the envelope a page
// sends, who called, and exactly one answer per call on the event-loop thread.

#include "shell/page_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "fake_platform.h"

namespace selvaro::shell {
namespace {

using ::testing::ElementsAre;

constexpr OwnOrigin Own{.scheme = "selvaro", .host = "localhost"};
const std::string RemotePage = "https://ai.selvaro.kr/chat";
const std::string LocalPage = "selvaro://localhost/index.html";

// ---- envelope ---------------------------------------------------------------------

struct EnvelopeCase {
    const char* name;
    std::string text;
    bool addressed;                                     // has a token and an id to answer to
    std::optional<std::variant<Json, RawBody>> arguments;  // nothing: the call is malformed
};

class Envelopes : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(Envelopes, AreReadTheSameOnEveryPlatform) {
    const auto& expected = GetParam();
    const auto envelope = decode_envelope(expected.text);
    ASSERT_EQ(envelope.has_value(), expected.addressed);
    if (!envelope) return;
    EXPECT_EQ(envelope->address, (AnswerAddress{"t", 7}));
    ASSERT_EQ(envelope->call.has_value(), expected.arguments.has_value());
    if (!envelope->call) return;
    EXPECT_EQ(envelope->call->command, "greet");
    EXPECT_EQ(envelope->call->arguments, *expected.arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Envelopes,
    ::testing::Values(
        EnvelopeCase{"Args", R"({"token":"t","id":7,"command":"greet","args":{"name":"x"}})", true,
                     Json{{"name", "x"}}},
        EnvelopeCase{"NoArgsIsAnEmptyObject", R"({"token":"t","id":7,"command":"greet"})", true, Json::object()},
        EnvelopeCase{"NullArgs", R"({"token":"t","id":7,"command":"greet","args":null})", true, Json(nullptr)},
        EnvelopeCase{"Bytes", R"({"token":"t","id":7,"command":"greet","bytes":"AAEC/w=="})", true,
                     RawBody{0, 1, 2, 255}},
        EnvelopeCase{"BytesWinOverArgs", R"({"token":"t","id":7,"command":"greet","bytes":"","args":{}})", true,
                     RawBody{}},
        EnvelopeCase{"NotJson", "not json", false, std::nullopt},
        EnvelopeCase{"NotAnObject", R"(["t",7,"greet"])", false, std::nullopt},
        EnvelopeCase{"NoToken", R"({"id":7,"command":"greet"})", false, std::nullopt},
        EnvelopeCase{"TokenNotAString", R"({"token":5,"id":7,"command":"greet"})", false, std::nullopt},
        EnvelopeCase{"NoId", R"({"token":"t","command":"greet"})", false, std::nullopt},
        EnvelopeCase{"IdAsText", R"({"token":"t","id":"7","command":"greet"})", false, std::nullopt},
        EnvelopeCase{"IdNotWhole", R"({"token":"t","id":7.5,"command":"greet"})", false, std::nullopt},
        EnvelopeCase{"NoCommand", R"({"token":"t","id":7})", true, std::nullopt},
        EnvelopeCase{"CommandNotAString", R"({"token":"t","id":7,"command":5})", true, std::nullopt},
        EnvelopeCase{"BytesNotAString", R"({"token":"t","id":7,"command":"greet","bytes":[0]})", true, std::nullopt},
        EnvelopeCase{"BytesNotBase64", R"({"token":"t","id":7,"command":"greet","bytes":"%%%%"})", true,
                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, OnlyTheStandardPaddedFormIsRead) {
    const std::pair<std::string_view, RawBody> valid[] = {
        {"", {}}, {"AA==", {0}}, {"AAE=", {0, 1}}, {"AAEC", {0, 1, 2}}, {"AAEC/w==", {0, 1, 2, 255}},
        {"+/+/", {0xfb, 0xff, 0xbf}},
    };
    for (const auto& [text, bytes] : valid) EXPECT_EQ(decode_base64(text), bytes) << text;
    // Unpadded, padding inside, whitespace, the URL-safe alphabet, stray characters.
    for (std::string_view text : {"A", "AA", "AAE", "AA=A", "A===", "====", "AA==AAAA", "AA\n==", "-_-_", "AA.A"})
        EXPECT_EQ(decode_base64(text), std::nullopt) << text;
}

TEST(Answers, CarryTheAddressTheOutcomeAndTheValue) {
    const Json answer = Json::parse(encode_answer({"tok", 42}, false, "refused"));
    EXPECT_EQ(answer, (Json{{"token", "tok"}, {"id", 42}, {"ok", false}, {"value", "refused"}}));
    // Text that is not UTF-8 still makes a valid answer, with the replacement character in its place.
    EXPECT_EQ(Json::parse(encode_answer({"tok", 1}, true, std::string("a\xff"))).at("value"), "a\uFFFD");
}

// ---- the core ---------------------------------------------------------------------

// A core with a recording handler and a loop of its own: tasks posted from the
// test's thread run at once, those from other threads wait in `queued`.
struct CoreFixture {
    std::vector<PageCall> calls;
    std::thread::id loop_thread = std::this_thread::get_id();
    std::mutex queue_mutex;
    std::deque<std::function<void()>> queued;
    std::vector<Json> answers;
    std::vector<std::thread::id> answer_threads;

    PageBridgeCore core() {
        return PageBridgeCore(Own, [this](PageCall& call) { calls.push_back(call); }, [this](std::function<void()> task) {
            if (std::this_thread::get_id() == loop_thread) return task();
            std::lock_guard lock(queue_mutex);
            queued.push_back(std::move(task));
        });
    }

    void receive(const PageBridgeCore& core, std::string_view message, MessageSource source) {
        core.receive(message, source, [this](const std::string& text) {
            answers.push_back(Json::parse(text));
            answer_threads.push_back(std::this_thread::get_id());
        });
    }

    void run_queued() {
        std::lock_guard lock(queue_mutex);
        for (auto& task : queued) task();
        queued.clear();
    }
};

std::string greet_text(std::int64_t id = 1) {
    return Json{{"token", "t"}, {"id", id}, {"command", "greet"}, {"args", {{"name", "x"}}}}.dump();
}

MessageSource top_frame(std::string document, std::string web_view, std::string label = "main") {
    return {.document_url = std::move(document), .web_view_url = std::move(web_view), .top_frame = true,
            .label = std::move(label)};
}

struct CallerCase {
    const char* name;
    MessageSource source;
    PageOrigin::Kind kind;
    std::string url;
};

class Callers : public ::testing::TestWithParam<CallerCase> {};

TEST_P(Callers, AreDecidedFromWhatTheWebViewReports) {
    const auto& expected = GetParam();
    CoreFixture fixture;
    const auto core = fixture.core();
    // What the message says about itself counts for nothing.
    Json forged = Json::parse(greet_text());
    forged["origin"] = "selvaro://localhost";
    forged["url"] = LocalPage;
    forged["window"] = "main";
    forged["top"] = true;
    fixture.receive(core, forged.dump(), expected.source);

    ASSERT_EQ(fixture.calls.size(), 1u);
    const PageCall& call = fixture.calls[0];
    EXPECT_EQ(call.command, "greet");
    EXPECT_EQ(std::get<Json>(call.arguments), (Json{{"name", "x"}}));
    EXPECT_EQ(call.window_label, expected.source.label);
    EXPECT_EQ(call.webview_label, expected.source.label);
    EXPECT_EQ(call.origin.kind, expected.kind);
    EXPECT_EQ(call.origin.url, expected.url);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Callers,
    ::testing::Values(
        CallerCase{"LocalPage", top_frame(LocalPage, LocalPage), PageOrigin::Kind::Local, LocalPage},
        CallerCase{"RemotePage", top_frame(RemotePage, RemotePage, "quick"), PageOrigin::Kind::Remote, RemotePage},
        // A page being navigated away, or the one replacing it: never local.
        CallerCase{"LocalDocumentInARemoteWebView", top_frame(LocalPage, RemotePage), PageOrigin::Kind::Remote,
                   LocalPage},
        CallerCase{"RemoteDocumentInALocalWebView", top_frame(RemotePage, LocalPage), PageOrigin::Kind::Remote,
                   RemotePage},
        CallerCase{"AHostThatOnlyBeginsLikeTheOwn", top_frame("selvaro://localhost.example/", LocalPage),
                   PageOrigin::Kind::Remote, "selvaro://localhost.example/"},
        CallerCase{"AnotherPort", top_frame("selvaro://localhost:8080/", "selvaro://localhost:8080/"),
                   PageOrigin::Kind::Remote, "selvaro://localhost:8080/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Refusals, AreAnsweredOnceAndNeverReachTheHandler) {
    struct Case {
        std::string message;
        MessageSource source;
        std::string refusal;
    } cases[] = {
        {greet_text(), {.document_url = RemotePage, .web_view_url = RemotePage, .top_frame = false, .label = "main"},
         "page commands are served to the top frame only"},
        {greet_text(), top_frame("", RemotePage), "the calling document is unknown"},
        {R"({"token":"t","id":1,"command":"greet","bytes":"AA=A"})", top_frame(RemotePage, RemotePage),
         "malformed page command call"},
        {R"({"token":"t","id":1})", top_frame(RemotePage, RemotePage), "malformed page command call"},
    };
    for (const auto& c : cases) {
        CoreFixture fixture;
        fixture.receive(fixture.core(), c.message, c.source);
        EXPECT_TRUE(fixture.calls.empty()) << c.refusal;
        ASSERT_EQ(fixture.answers.size(), 1u) << c.refusal;
        EXPECT_EQ(fixture.answers[0], (Json{{"token", "t"}, {"id", 1}, {"ok", false}, {"value", c.refusal}}));
    }
}

TEST(Refusals, WithoutAHandlerEveryCommandIsNotFound) {
    CoreFixture fixture;
    const PageBridgeCore core(Own, nullptr, [](std::function<void()> task) { task(); });
    fixture.receive(core, greet_text(), top_frame(RemotePage, RemotePage));
    ASSERT_EQ(fixture.answers.size(), 1u);
    EXPECT_EQ(fixture.answers[0].at("value"), "Command greet not found");
}

TEST(Messages, WithNowhereToAnswerAreDropped) {
    CoreFixture fixture;
    const auto core = fixture.core();
    for (const char* text : {"", "not json", R"({"id":1,"command":"greet"})", R"({"token":"t","command":"greet"})"})
        fixture.receive(core, text, top_frame(RemotePage, RemotePage));
    EXPECT_TRUE(fixture.calls.empty());
    EXPECT_TRUE(fixture.answers.empty());
}

TEST(OneAnswer, PerCallWhoeverAnswersAndHowOften) {
    CoreFixture fixture;
    const auto core = fixture.core();
    for (std::int64_t id : {1, 2, 3}) fixture.receive(core, greet_text(id), top_frame(RemotePage, RemotePage));
    ASSERT_EQ(fixture.calls.size(), 3u);

    fixture.calls[0].resolve("first");
    fixture.calls[0].reject("again");
    PageCall copy = fixture.calls[1];  // copies of one call share its answer
    copy.reject("by the copy");
    fixture.calls[1].resolve("by the original");
    fixture.calls.pop_back();  // the third is let go unanswered

    ASSERT_EQ(fixture.answers.size(), 3u);
    EXPECT_EQ(fixture.answers[0], (Json{{"token", "t"}, {"id", 1}, {"ok", true}, {"value", "first"}}));
    EXPECT_EQ(fixture.answers[1], (Json{{"token", "t"}, {"id", 2}, {"ok", false}, {"value", "by the copy"}}));
    EXPECT_EQ(fixture.answers[2], (Json{{"token", "t"}, {"id", 3}, {"ok", false}, {"value", "the shell did not answer"}}));
    fixture.calls.clear();
    EXPECT_EQ(fixture.answers.size(), 3u);
}

TEST(OneAnswer, FromAnotherThreadGoesOutOnTheLoop) {
    CoreFixture fixture;
    const auto core = fixture.core();
    for (std::int64_t id : {1, 2}) fixture.receive(core, greet_text(id), top_frame(RemotePage, RemotePage));
    ASSERT_EQ(fixture.calls.size(), 2u);

    std::thread worker([&] {
        fixture.calls[0].resolve("from a worker");
        fixture.calls[0].resolve("twice");
        PageCall dropped = std::move(fixture.calls[1]);
        fixture.calls.clear();  // the second call's last holder lets go on the worker
    });
    worker.join();
    EXPECT_TRUE(fixture.answers.empty());
    fixture.run_queued();
    ASSERT_EQ(fixture.answers.size(), 2u);
    EXPECT_EQ(fixture.answers[0].at("value"), "from a worker");
    EXPECT_EQ(fixture.answers[1].at("value"), "the shell did not answer");
    EXPECT_THAT(fixture.answer_threads, ElementsAre(fixture.loop_thread, fixture.loop_thread));
}

// Through the runtime: its permission check, and its event loop for answers
// given on another thread.
TEST(RuntimeBridge, AnswersFromAnotherThreadArriveThroughTheLoop) {
    std::vector<PageCall> held;
    Builder builder;
    builder.set_page_command_handler([&](PageCall& call) {
        held.push_back(call);
        return true;
    });
    std::vector<std::pair<Json, bool>> answers;  // the answer, and whether it came on the loop thread
    fake::FakeRun run;
    std::thread::id loop_thread;
    run.run(std::move(builder), [&](const ShellHandle&) {
        loop_thread = std::this_thread::get_id();
        const auto record = [&](const std::string& text) {
            answers.emplace_back(Json::parse(text), std::this_thread::get_id() == loop_thread);
        };
        run.log->bridge.on_message(greet_text(1), top_frame(RemotePage, RemotePage), record);
        // Refused by the permission table, answered at once.
        Json notify = Json::parse(greet_text(2));
        notify["command"] = "plugin:notification|notify";
        run.log->bridge.on_message(notify.dump(), top_frame(RemotePage, RemotePage), record);
        ASSERT_EQ(held.size(), 1u);
        ASSERT_EQ(answers.size(), 1u);
        std::thread([&] { held[0].resolve("later"); }).join();
        EXPECT_EQ(answers.size(), 1u);  // queued to the loop, which runs once this returns
    });
    ASSERT_TRUE(run.result.has_value());
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first.at("value"), "Command plugin:notification|notify not allowed by ACL");
    EXPECT_EQ(answers[1].first, (Json{{"token", "t"}, {"id", 1}, {"ok", true}, {"value", "later"}}));
    EXPECT_TRUE(answers[1].second);
}

}  // namespace
}  // namespace selvaro::shell

// When a window's page is reloaded or retried and what the user then sees:
// the portable decisions, then the runtime carrying them out on the fake
// platform with its stepped clock.
#include "shell/page_recovery.h"

#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"

namespace selvaro::shell {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Step = RecoveryStep;

// The origin that serves the error page. PageRecovery is given it as well, and can so tell the
// program's own pages from those of the service.
constexpr OwnOrigin Own{.scheme = "selvaro", .host = "localhost"};
constexpr const char* Service = "https://ai.selvaro.kr/";

// Builds an expected Load step. Start goes with a pause after which the address is tried again;
// Cancel goes with steps after which no retry may be left waiting.
Step load(std::string address, Step::Retry retry = Step::Retry::Keep, std::chrono::milliseconds pause = 0ms) {
    return {.kind = Step::Kind::Load, .address = std::move(address), .retry = retry, .pause = pause};
}

std::string error_page(LoadFailure failure, std::string_view address) {
    return error_page_address(Own, failure, address);
}

// The failed address is percent-encoded as a whole, its own `?`, `=`, `&` and `#` included. Left
// as they are, `&x=` would begin a second parameter and `#top` would cut the query short; here
// they become `%26x%3D` and `%23top`.
TEST(ErrorPageAddress, CarriesTheReasonAndTheWholeAddressAsOneQueryValue) {
    EXPECT_EQ(error_page(LoadFailure::ConnectionRefused, "https://ai.selvaro.kr/chat?q=1&x=#top"),
              "selvaro://localhost/error.html?reason=refused&address="
              "https%3A%2F%2Fai.selvaro.kr%2Fchat%3Fq%3D1%26x%3D%23top");
}

// The time is passed in, so no test has to wait. Losses at 0, 20 and 59 seconds all lie within one
// minute, which makes the third one too many. The address that goes into the error page is the one
// last committed, not the service's start address.
TEST(ContentProcessLoss, ReloadsTwiceThenShowsTheErrorPageOnTheThirdWithinAMinute) {
    PageRecovery page(Own, Service, true);
    const auto start = Clock::time_point{} + 1h;
    EXPECT_EQ(page.load_committed("https://ai.selvaro.kr/chat/3"), Step{});
    EXPECT_EQ(page.content_process_lost(start), Step{.kind = Step::Kind::Reload});
    EXPECT_EQ(page.content_process_lost(start + 20s), Step{.kind = Step::Kind::Reload});
    EXPECT_EQ(page.content_process_lost(start + 59s),
              load(error_page(LoadFailure::ContentProcessLost, "https://ai.selvaro.kr/chat/3"), Step::Retry::Cancel));
    EXPECT_TRUE(page.showing_error_page());
    // No loop: neither the clock, the network nor showing the window loads the page again; the user's
    // "다시 시도" does, and should that fail, the usual retries follow.
    EXPECT_EQ(page.retry_due(), Step{});
    EXPECT_EQ(page.network_back(), Step{});
    page.visibility_changed(false);
    EXPECT_EQ(page.visibility_changed(true), Step{});
    // The user's retry is not announced to PageRecovery; it shows only as a load that ends in a
    // commit or a failure. Start in the answer proves that the automatic retries are on again.
    EXPECT_EQ(page.load_failed(LoadFailure::ConnectionRefused, "https://ai.selvaro.kr/chat/3").retry,
              Step::Retry::Start);
}

// Losses at 0, 30 and 61 seconds: at the third, the first is more than a minute old, so only two
// count and the page is reloaded once more.
TEST(ContentProcessLoss, OlderThanAMinuteNoLongerCounts) {
    PageRecovery page(Own, Service, true);
    const auto start = Clock::time_point{} + 1h;
    page.content_process_lost(start);
    page.content_process_lost(start + 30s);
    EXPECT_EQ(page.content_process_lost(start + 61s), Step{.kind = Step::Kind::Reload});
    EXPECT_FALSE(page.showing_error_page());
}

// `name` becomes part of the test's name, so it must be unique and made of letters and digits.
struct FailureCase {
    const char* name;
    LoadFailure failure;
    bool error_page;
};

class LoadFailures : public ::testing::TestWithParam<FailureCase> {};

// A failure that is no transport failure gives an empty step, and the page on show is not recorded
// as an error page either.
TEST_P(LoadFailures, OfTheTransportShowTheErrorPageOthersLeaveThePageAlone) {
    PageRecovery page(Own, Service, true);
    const auto step = page.load_failed(GetParam().failure, Service);
    if (GetParam().error_page)
        EXPECT_EQ(step, load(error_page(GetParam().failure, Service), Step::Retry::Start, 2s));
    else
        EXPECT_EQ(step, Step{});
    EXPECT_EQ(page.showing_error_page(), GetParam().error_page);
}

// ProxySignInFailed is not in this list because it shows the error page with Cancel instead of
// Start; it has a test of its own below. ContentProcessLost is reached through
// content_process_lost.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LoadFailures,
    ::testing::Values(FailureCase{"Refused", LoadFailure::ConnectionRefused, true},
                      FailureCase{"Reset", LoadFailure::ConnectionReset, true},
                      FailureCase{"NameNotResolved", LoadFailure::NameNotResolved, true},
                      FailureCase{"TimedOut", LoadFailure::TimedOut, true},
                      FailureCase{"Offline", LoadFailure::Offline, true},
                      FailureCase{"Certificate", LoadFailure::CertificateNotTrusted, true},
                      FailureCase{"Other", LoadFailure::Other, true},
                      FailureCase{"ProxyUnreachable", LoadFailure::ProxyUnreachable, true},
                      FailureCase{"ProxyCannotReachService", LoadFailure::ProxyCannotReachService, true},
                      FailureCase{"Cancelled", LoadFailure::Cancelled, false},
                      FailureCase{"HttpStatus", LoadFailure::HttpStatus, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The code becomes the `reason` value of the error page's address, so two failures that shared a
// code could not be told apart there.
TEST(ErrorPageAddress, NamesEachProxyFailureApartFromTheServiceBeingUnreachable) {
    EXPECT_EQ(failure_code(LoadFailure::ProxyUnreachable), "proxy");
    EXPECT_EQ(failure_code(LoadFailure::ProxyCannotReachService), "proxy-gateway");
    EXPECT_EQ(failure_code(LoadFailure::ProxySignInFailed), "proxy-sign-in");
    EXPECT_EQ(error_page(LoadFailure::ProxySignInFailed, Service),
              "selvaro://localhost/error.html?reason=proxy-sign-in&address=https%3A%2F%2Fai.selvaro.kr%2F");
}

struct RouteCase {
    LoadFailure failure;
    LoadFailure through_a_proxy;
};

// A connection that failed or broke off on a route through a proxy was the connection to the proxy.
TEST(LoadFailures, ThroughAProxyAreToldAsTheProxys) {
    const RouteCase cases[] = {
        {LoadFailure::ConnectionRefused, LoadFailure::ProxyUnreachable},
        {LoadFailure::NameNotResolved, LoadFailure::ProxyUnreachable},
        {LoadFailure::TimedOut, LoadFailure::ProxyUnreachable},
        {LoadFailure::ConnectionReset, LoadFailure::ProxyCannotReachService},
        // Not about the connection to the proxy: as they are.
        {LoadFailure::Offline, LoadFailure::Offline},
        {LoadFailure::CertificateNotTrusted, LoadFailure::CertificateNotTrusted},
        {LoadFailure::Other, LoadFailure::Other},
        {LoadFailure::Cancelled, LoadFailure::Cancelled},
        {LoadFailure::HttpStatus, LoadFailure::HttpStatus},
        {LoadFailure::ContentProcessLost, LoadFailure::ContentProcessLost},
        {LoadFailure::ProxyUnreachable, LoadFailure::ProxyUnreachable},
        {LoadFailure::ProxyCannotReachService, LoadFailure::ProxyCannotReachService},
        {LoadFailure::ProxySignInFailed, LoadFailure::ProxySignInFailed},
    };
    for (const auto& [failure, told] : cases) {
        SCOPED_TRACE(failure_code(failure));
        EXPECT_EQ(through_proxy(failure), told);
    }
}

struct AnswerCase {
    int http_status;
    bool through_a_proxy;
    // Empty when the answer is an ordinary page that should be shown as it came.
    std::optional<LoadFailure> failure;
};

// 407 counts as a proxy failure even when no proxy is known of; 502 and 504 count only with
// `through_a_proxy` set.
TEST(LoadFailures, AnAnswerIsTheProxysFailureOnlyWhenAProxyGaveIt) {
    const AnswerCase cases[] = {
        {407, true, LoadFailure::ProxySignInFailed},
        {407, false, LoadFailure::ProxySignInFailed},  // only a proxy asks for its sign-in
        {502, true, LoadFailure::ProxyCannotReachService},
        {504, true, LoadFailure::ProxyCannotReachService},
        // Straight from the service, a gateway's answer is the service's page, as before.
        {502, false, std::nullopt},
        {504, false, std::nullopt},
        // The service's own answers through the proxy: its maintenance page, a login it asks for.
        {503, true, std::nullopt},
        {401, true, std::nullopt},
        {404, true, std::nullopt},
        {500, true, std::nullopt},
        {200, true, std::nullopt},
    };
    for (const auto& [status, proxied, failure] : cases) {
        SCOPED_TRACE(std::to_string(status) + (proxied ? " through a proxy" : " straight"));
        EXPECT_EQ(failure_of_answer(status, proxied), failure);
    }
}

// Shows the error page like a transport failure, but with Cancel. The clock, the network and the
// return of the window then all give empty steps, until a new load fails in another way or
// commits.
TEST(LoadFailures, AFailedSignInToTheProxyIsRetriedOnlyByTheUser) {
    PageRecovery page(Own, Service, true);
    EXPECT_EQ(page.load_failed(LoadFailure::ProxySignInFailed, Service),
              load(error_page(LoadFailure::ProxySignInFailed, Service), Step::Retry::Cancel));
    // The load the cancelled sign-in ended is reported cancelled after it: still no retry.
    EXPECT_EQ(page.load_failed(LoadFailure::Cancelled, Service), Step{.retry = Step::Retry::Cancel});
    EXPECT_EQ(page.retry_due(), Step{});
    EXPECT_EQ(page.network_back(), Step{});
    page.visibility_changed(false);
    EXPECT_EQ(page.visibility_changed(true), Step{});
    // "다시 시도": the proxy down this time gives its page with the usual retries.
    EXPECT_EQ(page.load_failed(LoadFailure::ProxyUnreachable, Service),
              load(error_page(LoadFailure::ProxyUnreachable, Service), Step::Retry::Start, 2s));
    // The retry loads the service's address, not the error page now on show. It carries Cancel
    // because the next pause is started by load_failed, and only if this load fails too.
    EXPECT_EQ(page.retry_due(), load(Service, Step::Retry::Cancel));
    EXPECT_EQ(page.load_committed(Service), Step{.retry = Step::Retry::Cancel});
    EXPECT_FALSE(page.showing_error_page());
}

// Answering the failure of an own page with the error page could repeat without end if that page
// is the one that fails.
TEST(LoadFailures, OfTheProgramsOwnPagesAreNotRetried) {
    PageRecovery page(Own, Service, true);
    EXPECT_EQ(page.load_failed(LoadFailure::Other, "selvaro://localhost/error.html?reason=refused"), Step{});
}

// The pause doubles from 2 to 32 seconds and then stays at 60, where doubling would give 64. It
// grows with each pair of retry_due and load_failed.
TEST(Retries, WaitLongerEachTimeUpToAMinuteAndEndOnceThePageIsThere) {
    PageRecovery page(Own, Service, true);
    // The first failure gives the first pause, and the loop adds seven more, which makes the eight
    // values compared below.
    std::vector<std::chrono::milliseconds> pauses{page.load_failed(LoadFailure::ConnectionRefused, Service).pause};
    for (int attempt = 0; attempt < 7; ++attempt) {
        EXPECT_EQ(page.retry_due(), load(Service, Step::Retry::Cancel));
        pauses.push_back(page.load_failed(LoadFailure::ConnectionRefused, Service).pause);
    }
    EXPECT_THAT(pauses, ElementsAre(2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s));

    EXPECT_EQ(page.retry_due(), load(Service, Step::Retry::Cancel));
    EXPECT_EQ(page.load_committed(Service), Step{.retry = Step::Retry::Cancel});
    EXPECT_FALSE(page.showing_error_page());
    // A later failure starts from the shortest pause again.
    EXPECT_EQ(page.load_failed(LoadFailure::ConnectionRefused, Service).pause, 2s);
}

TEST(Retries, TheErrorPageCommittingIsNoRecovery) {
    PageRecovery page(Own, Service, true);
    page.load_failed(LoadFailure::Offline, "https://ai.selvaro.kr/chat");
    // This commit is recognised by its own origin. Taken for a success, it would cancel the
    // waiting retry and leave the user on the error page.
    EXPECT_EQ(page.load_committed(error_page(LoadFailure::Offline, "https://ai.selvaro.kr/chat")), Step{});
    EXPECT_TRUE(page.showing_error_page());
    // The retry goes to the address the window was going to.
    EXPECT_EQ(page.retry_due(), load("https://ai.selvaro.kr/chat", Step::Retry::Cancel));
}

// Outside a retry a cancelled load is ignored. After retry_due it must start the next pause, 4
// seconds as the second in the row, or the error page would stay with no timer running. No address
// is loaded, as the error page is still on show.
TEST(Retries, ARetryReplacedByNothingStillLeavesANextOne) {
    PageRecovery page(Own, Service, true);
    page.load_failed(LoadFailure::ConnectionRefused, Service);
    page.retry_due();
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(page.load_failed(LoadFailure::Cancelled, Service), (Step{.retry = Step::Retry::Start, .pause = 4s}));
}

TEST(Retries, NoneWhileTheWindowIsAwayAndAtOnceWhenItIsBack) {
    PageRecovery page(Own, Service, true);
    page.load_failed(LoadFailure::ConnectionRefused, Service);
    // Hiding the window cancels the retry that was waiting, and from then on neither the clock nor
    // the network brings one.
    EXPECT_EQ(page.visibility_changed(false), Step{.retry = Step::Retry::Cancel});
    EXPECT_EQ(page.retry_due(), Step{});
    EXPECT_EQ(page.network_back(), Step{});
    // Failing while away: the error page, and no pause started.
    EXPECT_EQ(page.load_failed(LoadFailure::ConnectionRefused, Service),
              load(error_page(LoadFailure::ConnectionRefused, Service), Step::Retry::Cancel));
    // Already hidden with nothing waiting, so there is nothing left to cancel.
    EXPECT_EQ(page.visibility_changed(false), Step{});
    // The failure is remembered while the window is away, and showing it loads the address without
    // any pause.
    EXPECT_EQ(page.visibility_changed(true), load(Service, Step::Retry::Cancel));
}

TEST(Retries, AtOnceWhenTheNetworkIsBack) {
    PageRecovery page(Own, Service, true);
    EXPECT_EQ(page.network_back(), Step{});  // nothing to retry
    page.load_failed(LoadFailure::Offline, Service);
    // Does not wait for the pause begun by the failure; Cancel drops that timer so that the page
    // is not loaded a second time.
    EXPECT_EQ(page.network_back(), load(Service, Step::Retry::Cancel));
}

TEST(Retries, AWindowShownWithoutAFailureLoadsNothing) {
    // The window starts out hidden here, so becoming visible is a real change and still loads
    // nothing.
    PageRecovery page(Own, Service, false);
    EXPECT_EQ(page.visibility_changed(true), Step{});
}

// ---- the runtime carrying the steps out ----------------------------------------------

TEST(RuntimeRecovery, ShowsTheErrorPageRetriesOnTheClockAndNeverWhileHidden) {
    fake::FakeRun run;
    // The lambda plays the platform's part and reports events of the window; the result is the
    // list of requests the runtime made in response, in order.
    const auto requests = run.requests_after_start(Builder{}, [&](const ShellHandle&) {
        auto& main = run.log->window_events.at("main");
        auto& timers = *run.log->timers;
        const std::string url = run.log->created.at(0).url;
        main.load_failed(LoadFailure::ConnectionRefused, url);
        // One millisecond short of the 2 second pause, so the retry must come only with the next
        // step of the clock.
        timers.advance(1999ms);
        timers.advance(1ms);  // the first retry
        // This second failure starts the 4 second pause, which hiding the window then cancels.
        main.load_failed(LoadFailure::ConnectionRefused, url);
        main.visibility_changed(false);
        // Far longer than the longest pause of a minute, so a retry still waiting would have
        // fired.
        timers.advance(10min);  // hidden: nothing
        EXPECT_FALSE(timers.any_pending());
        main.visibility_changed(true);  // at once
        main.load_committed(url);
        EXPECT_FALSE(timers.any_pending());
        // The first loss since the start, so the page is simply reloaded; this is the last request
        // in the list.
        main.content_process_lost();
    });
    const std::string url = run.log->created.at(0).url;
    // Expected twice below, once for each failed load. The address is the same both times, as it
    // depends only on the failure and the url.
    const std::string error = "main:load:" + error_page_address(run.log->own_origin, LoadFailure::ConnectionRefused, url);
    // The network is watched from the first failure on; the hold of what is
    // typed into the new window ends at its bound, as no page took the focus.
    EXPECT_THAT(requests, ElementsAre("main:watch_network", error, "main:load:" + url, error, "main:stop_holding_keys",
                                      "main:load:" + url, "main:reload"));
}

}  // namespace
}  // namespace selvaro::shell

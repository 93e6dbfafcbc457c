#pragma once

// When a window's page is reloaded or retried, and what the user then sees.
// The backends report raw facts (the content process ended, a load failed and
// how, a load was committed, the network came back, the window was shown or
// put away); one PageRecovery per window turns them into what the window is
// told to do. The same rules on every platform.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "shell/own_origin.h"

namespace selvaro::shell {

// Why a load did not reach a page, as the platform reports it.
enum class LoadFailure {
    Cancelled,              // replaced by another navigation or stopped: no failure at all
    ConnectionRefused,
    ConnectionReset,
    NameNotResolved,
    TimedOut,
    Offline,
    CertificateNotTrusted,
    ProxyUnreachable,       // the proxy itself did not answer: refused, its name not found, too slow
    ProxyCannotReachService,// the proxy answered but did not get the service for us
    ProxySignInFailed,      // the proxy wants a sign-in that was cancelled or refused
    HttpStatus,             // the server answered with an error status: its page is content
    Other,                  // any other failure below the page: unreachable all the same
    ContentProcessLost,     // not a load failure: the page's process ended too often
};

// The word the error page is told for a failure ("refused", "certificate", ...).
std::string_view failure_code(LoadFailure failure);

// A failure of a load whose route went through a proxy, as the user is told of
// it: the program's connection was to the proxy, so a connection that failed
// or broke off is the proxy's doing, not the service's.
LoadFailure through_proxy(LoadFailure failure);

// What an answer to a window's page load with `http_status` means: a failure
// when the answer is a proxy's (it wants a sign-in; on a route through a
// proxy, it could not reach the service: 502, 504), else none: the page is
// the server's, to be shown as it is.
std::optional<LoadFailure> failure_of_answer(int http_status, bool through_a_proxy);

// The address of the program's error page for a failure of `address`. The
// address goes in the query, percent-encoded; the page itself decides what it
// may retry.
std::string error_page_address(const OwnOrigin& origin, LoadFailure failure, std::string_view address);

using Clock = std::chrono::steady_clock;

// What a window is told to do after an event.
struct RecoveryStep {
    enum class Kind { None, Reload, Load } kind = Kind::None;
    std::string address;  // for Load
    // What becomes of the pending retry: kept as it is, cancelled, or (re)started with `pause`,
    // after which retry_due() is called.
    enum class Retry { Keep, Cancel, Start } retry = Retry::Keep;
    std::chrono::milliseconds pause{0};

    bool operator==(const RecoveryStep&) const = default;
};

class PageRecovery {
public:
    static constexpr int LossesBeforeErrorPage = 3;
    static constexpr std::chrono::seconds LossWindow{60};
    static constexpr std::chrono::seconds FirstRetryPause{2};
    static constexpr std::chrono::seconds LongestRetryPause{60};

    // `start_address`: what the window loads first; `visible`: it starts on
    // screen (not hidden, not minimised).
    PageRecovery(OwnOrigin own_origin, std::string start_address, bool visible);

    // The page's content process ended.
    RecoveryStep content_process_lost(Clock::time_point now);
    // A load of `address` failed.
    RecoveryStep load_failed(LoadFailure failure, std::string_view address);
    // The web view committed a load of `address`: a page is there.
    RecoveryStep load_committed(std::string_view address);
    // The pause of the last step is over.
    RecoveryStep retry_due();
    // The window came on screen, or went off it (hidden or minimised).
    RecoveryStep visibility_changed(bool visible);
    // The system reports the network back.
    RecoveryStep network_back();

    bool showing_error_page() const { return failed_address_.has_value(); }

private:
    RecoveryStep show_error_page(LoadFailure failure, std::string address);
    RecoveryStep retry_now();
    // Starts the pause before the next retry, or none while the window is away.
    RecoveryStep with_retry_pending(RecoveryStep step) const;

    OwnOrigin own_origin_;
    bool visible_;
    std::string current_address_;                  // the last address of the window's not our own
    std::deque<Clock::time_point> losses_;         // content process losses within the last minute
    std::optional<std::string> failed_address_;    // set while the error page stands for it
    int retries_ = 0;                              // made since the error page was first shown
    bool retries_on_its_own_ = true;               // false while the error page stands for lost processes
                                                   // or a sign-in to the proxy that failed
};

}  // namespace selvaro::shell

/*
 * Turns raw reports about a window's page into the next RecoveryStep: reload, load an address, or
 * change the pending retry. failed_address_ is the pivot: while it is set, the error page stands
 * for that address. A failure sets it and starts a pause, retry_due() then loads the address
 * again, and a commit of a page outside our own origin clears it. State changes as a step is
 * computed, so the caller has to carry out each step, in the order of the events.
 */
#include "shell/page_recovery.h"

#include <algorithm>
#include <utility>

#include "shell/text_coding.h"

namespace selvaro::shell {
namespace {

RecoveryStep load(std::string address) {
    return {.kind = RecoveryStep::Kind::Load, .address = std::move(address)};
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new
// LoadFailure left without a word.
std::string_view failure_code(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::Cancelled: return "cancelled";
        case LoadFailure::ConnectionRefused: return "refused";
        case LoadFailure::ConnectionReset: return "reset";
        case LoadFailure::NameNotResolved: return "name";
        case LoadFailure::TimedOut: return "timeout";
        case LoadFailure::Offline: return "offline";
        case LoadFailure::CertificateNotTrusted: return "certificate";
        case LoadFailure::ProxyUnreachable: return "proxy";
        case LoadFailure::ProxyCannotReachService: return "proxy-gateway";
        case LoadFailure::ProxySignInFailed: return "proxy-sign-in";
        case LoadFailure::HttpStatus: return "status";
        case LoadFailure::Other: return "other";
        case LoadFailure::ContentProcessLost: return "crashed";
    }
    return "other";
}

LoadFailure through_proxy(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::ConnectionRefused:
        case LoadFailure::NameNotResolved:
        case LoadFailure::TimedOut: return LoadFailure::ProxyUnreachable;
        case LoadFailure::ConnectionReset: return LoadFailure::ProxyCannotReachService;
        default: return failure;
    }
}

// 407 counts on any route, while 502 and 504 count only through a proxy: a 502 on a direct route
// gives nothing, and the server's own page stays.
std::optional<LoadFailure> failure_of_answer(int http_status, bool through_a_proxy) {
    constexpr int ProxyAuthenticationRequired = 407, BadGateway = 502, GatewayTimeout = 504;
    if (http_status == ProxyAuthenticationRequired) return LoadFailure::ProxySignInFailed;
    if (through_a_proxy && (http_status == BadGateway || http_status == GatewayTimeout))
        return LoadFailure::ProxyCannotReachService;
    return std::nullopt;
}

// Only the address needs encoding: a "&" or "#" of its own would otherwise cut the query short.
std::string error_page_address(const OwnOrigin& origin, LoadFailure failure, std::string_view address) {
    return std::string(origin.scheme) + "://" + std::string(origin.host) + "/error.html?reason=" +
           std::string(failure_code(failure)) + "&address=" + percent_encode(address);
}

// The start address stands in until a commit replaces it, so processes lost before that still
// leave an address for the error page.
PageRecovery::PageRecovery(OwnOrigin own_origin, std::string start_address, bool visible)
    : own_origin_(own_origin), visible_(visible), current_address_(std::move(start_address)) {}

RecoveryStep PageRecovery::content_process_lost(Clock::time_point now) {
    while (!losses_.empty() && now - losses_.front() >= LossWindow) losses_.pop_front();
    // The new loss counts too. Losses at 0, 20 and 50 s make three and bring the error page; at 0,
    // 20 and 60 s the first is dropped, leaving two and a reload.
    losses_.push_back(now);
    if (std::cmp_greater_equal(losses_.size(), LossesBeforeErrorPage))
        return show_error_page(LoadFailure::ContentProcessLost,
                               failed_address_.value_or(current_address_));
    // The error page's own process: load what it stands for, as a retry would.
    if (failed_address_) return retry_now();
    return {.kind = RecoveryStep::Kind::Reload};
}

RecoveryStep PageRecovery::load_failed(LoadFailure failure, std::string_view address) {
    if (failure == LoadFailure::HttpStatus) return {};
    if (failure == LoadFailure::Cancelled) {
        // A retry replaced by nothing would leave the error page without a next retry.
        return failed_address_ ? with_retry_pending({}) : RecoveryStep{};
    }
    // Our own pages are served from memory; should one fail, another try of it would too.
    if (is_own_origin(own_origin_, address)) return {};
    return show_error_page(failure, std::string(address));
}

RecoveryStep PageRecovery::load_committed(std::string_view address) {
    // The error page is of our own origin, so its commit must not count as success: that would
    // clear failed_address_ and end the retries.
    if (is_own_origin(own_origin_, address)) return {};
    current_address_ = address;
    if (!failed_address_) return {};
    failed_address_.reset();
    retries_ = 0;
    return {.retry = RecoveryStep::Retry::Cancel};
}

RecoveryStep PageRecovery::retry_due() {
    // Checked again when the pause ends, since the page may have committed or the window gone away
    // meanwhile.
    if (!failed_address_ || !visible_ || !retries_on_its_own_) return {};
    return retry_now();
}

RecoveryStep PageRecovery::visibility_changed(bool visible) {
    // The same state may be reported repeatedly; without this, each repeated "visible" would start
    // another load at once.
    if (visible == visible_) return {};
    visible_ = visible;
    if (!failed_address_) return {};
    if (!visible) return {.retry = RecoveryStep::Retry::Cancel};
    return retries_on_its_own_ ? retry_now() : RecoveryStep{};
}

RecoveryStep PageRecovery::network_back() {
    if (!failed_address_ || !visible_ || !retries_on_its_own_) return {};
    return retry_now();
}

RecoveryStep PageRecovery::show_error_page(LoadFailure failure, std::string address) {
    failed_address_ = address;
    // A page that keeps ending its process would keep ending it, and a sign-in the user cancelled would
    // only ask again: only the user's "다시 시도" loads it again.
    retries_on_its_own_ = failure != LoadFailure::ContentProcessLost && failure != LoadFailure::ProxySignInFailed;
    // with_retry_pending reads retries_on_its_own_, so that is set first. retries_ is left alone,
    // which lets the pause grow from one failure to the next.
    return with_retry_pending(load(error_page_address(own_origin_, failure, address)));
}

// The outcome of the load decides what follows: a page committed ends the
// recovery, another failure shows the error page again with a longer pause.
RecoveryStep PageRecovery::retry_now() {
    // Counted before the outcome is known, so a failure of this load gets the longer pause. The
    // pending retry is cancelled so that it cannot interrupt this load.
    ++retries_;
    auto step = load(*failed_address_);
    step.retry = RecoveryStep::Retry::Cancel;
    return step;
}

RecoveryStep PageRecovery::with_retry_pending(RecoveryStep step) const {
    if (!visible_ || !retries_on_its_own_) {
        step.retry = RecoveryStep::Retry::Cancel;
        return step;
    }
    // The pause is 2 s with no retries made, then 4, 8, 16 and 32 s; the fifth retry would give 64
    // s and is cut to 60. Capping the exponent at 6 keeps the shift in range however long the
    // failures last.
    const auto doubled = std::chrono::milliseconds(FirstRetryPause) * (1LL << std::min(retries_, 6));
    step.retry = RecoveryStep::Retry::Start;
    step.pause = std::min<std::chrono::milliseconds>(doubled, LongestRetryPause);
    return step;
}

}  // namespace selvaro::shell

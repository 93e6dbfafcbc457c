/*
 * Turns a native window's reports into actions on that window. Page reports go through recover(),
 * which puts them to the PageRecovery and carries out the step it answers. Typing reports go to
 * the InputHold and end in after_hold_step(), which waits for the hold's next deadline or ends the
 * hold. Timers come back through the same two paths, and page reports from before attach() are
 * dropped.
 */
#include "shell/window_controller.h"

#include <algorithm>

#include "shell/window_policy.h"

namespace selvaro::shell {

WindowController::WindowController(Steps steps, const WindowConfig& config, const OwnOrigin& own_origin)
    : steps_(std::move(steps)), recovery_(own_origin, config.url, config.visible), visible_(config.visible) {
    if (config.visible && config.focus) {
        // The hold starts here, before there is a native window, so it can also end before
        // attach().
        keys_.emplace(steps_.now());
        after_hold_step();
    }
}

void WindowController::attach(NativeWindow& window) {
    window_ = &window;
    // A hold that ended earlier had no window to tell, so it is told now.
    if (hold_over_) window.stop_holding_keys();
}

void WindowController::content_process_lost() {
    recover([this](PageRecovery& page) { return page.content_process_lost(steps_.now()); });
}

void WindowController::load_failed(LoadFailure failure, const std::string& address) {
    // The system's network list is asked for once a load has failed, at the
    // cost of loading it: not on the way to the window's first page.
    if (window_ && failure != LoadFailure::Cancelled && !network_watched_) {
        // Stays set for good, so later failures do not ask for the watch again. A cancelled load
        // does not start it, yet is still reported to the recovery.
        network_watched_ = true;
        window_->watch_network();
    }
    recover([&](PageRecovery& page) { return page.load_failed(failure, address); });
}

void WindowController::load_committed(const std::string& address) {
    recover([&](PageRecovery& page) { return page.load_committed(address); });
}

void WindowController::network_back() {
    recover([](PageRecovery& page) { return page.network_back(); });
}

bool WindowController::visibility_changed(bool visible) {
    if (visible == visible_) return false;
    visible_ = visible;
    recover([&](PageRecovery& page) { return page.visibility_changed(visible); });
    return true;
}

std::optional<double> WindowController::zoom(ZoomStep step) {
    if (!window_) return std::nullopt;
    const double level = next_zoom_level(window_->zoom_level(), step);
    window_->set_zoom_level(level);
    return level;
}

void WindowController::recover(const std::function<RecoveryStep(PageRecovery&)>& report) {
    if (!window_) return;
    const RecoveryStep step = report(recovery_);
    switch (step.retry) {
        case RecoveryStep::Retry::Keep: break;
        case RecoveryStep::Retry::Cancel: retry_.reset(); break;
        case RecoveryStep::Retry::Start:
            // The new timer takes the place of the old one, so one retry at most is pending.
            retry_ = steps_.post_delayed(step.pause, [this] {
                recover([](PageRecovery& page) { return page.retry_due(); });
            });
            break;
    }
    switch (step.kind) {
        case RecoveryStep::Kind::None: break;
        case RecoveryStep::Kind::Reload: window_->reload(); break;
        case RecoveryStep::Kind::Load: window_->load(step.address); break;
    }
}

bool WindowController::key_typed(const InputHold::Key& key, InputHold::Delivery delivery) {
    // False also when the window never held keys or the hold has ended.
    if (!keys_ || !keys_->holding()) return false;
    const bool held = keys_->hold(key, std::move(delivery), steps_.now());
    after_hold_step();  // a bound passed, a flood is handed over, or a key passed back
    return held;
}

void WindowController::typing_ready() {
    if (!keys_) return;
    keys_->typing_ready(steps_.now());
    after_hold_step();
}

void WindowController::page_loaded() {
    if (!keys_) return;
    keys_->page_loaded(steps_.now());
    after_hold_step();
}

void WindowController::key_answered() {
    if (!keys_) return;
    keys_->answered(steps_.now());
    after_hold_step();
}

void WindowController::after_hold_step() {
    // Each step may move the deadline, so the old timer goes first and the wait is worked out
    // afresh.
    hold_deadline_.reset();
    if (hold_over_) return;
    if (!keys_->holding()) {
        hold_over_ = true;
        if (window_) window_->stop_holding_keys();
        return;
    }
    const auto deadline = keys_->deadline();
    if (!deadline) return;
    // Rounded up so the timer does not fire early: 2.3 ms left waits 3 ms. A deadline already past
    // gives a negative wait, raised to 0 below.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - steps_.now());
    hold_deadline_ = steps_.post_delayed(std::max(wait, std::chrono::milliseconds{0}), [this] {
        keys_->check(steps_.now());
        after_hold_step();
    });
}

}  // namespace selvaro::shell

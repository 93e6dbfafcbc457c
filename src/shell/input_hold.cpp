#include "shell/input_hold.h"

#include <algorithm>
#include <utility>

namespace selvaro::shell {

InputHold::InputHold(Clock::time_point started, Bounds bounds)
    : bounds_(bounds), give_up_at_(started + bounds.from_start) {}

bool InputHold::hold(Delivery delivery, Clock::time_point now) {
    check(now);
    if (!holding_) return false;
    held_.push_back(std::move(delivery));
    if (held_.size() >= bounds_.max_events) release();
    return true;
}

void InputHold::page_loaded(Clock::time_point now) {
    give_up_at_ = std::min(give_up_at_, now + bounds_.after_load);
}

void InputHold::check(Clock::time_point now) {
    if (holding_ && now >= give_up_at_) release();
}

std::optional<InputHold::Clock::time_point> InputHold::deadline() const {
    if (!holding_) return std::nullopt;
    return give_up_at_;
}

void InputHold::release() {
    // Holding ends first: a delivery that makes the window receive input again
    // (a replayed event passing the window's handlers) goes straight through.
    holding_ = false;
    while (!held_.empty()) {
        const Delivery delivery = std::move(held_.front());
        held_.pop_front();
        delivery();
    }
}

}  // namespace selvaro::shell

#include "shell/input_hold.h"

#include <algorithm>
#include <utility>

namespace selvaro::shell {

InputHold::InputHold(Clock::time_point started, Bounds bounds)
    : bounds_(bounds), give_up_at_(started + bounds.from_start) {}

bool InputHold::hold(const Key& key, Delivery delivery, Clock::time_point now) {
    // A bound that passed before its timer ran: what was held goes before this key.
    if (phase_ == Phase::Holding && now >= give_up_at_) hand_over(now);
    // The event being delivered passes the window's handlers again.
    if (phase_ == Phase::Done || delivering_) return false;
    if (phase_ == Phase::HandingOver && (handed_over(key.identity) || key.from_input_method)) {
        // Passed back by the input method, or sent by it: delivered now, in its
        // place. When it is the key awaiting an answer, that is the answer.
        if (key.identity == handed_.back()) answered(now);
        return false;
    }
    held_.push_back({key, std::move(delivery)});
    if (phase_ == Phase::Holding && held_.size() >= bounds_.max_events) hand_over(now);
    return true;
}

void InputHold::typing_ready(Clock::time_point now) {
    if (phase_ == Phase::Holding) hand_over(now);
}

void InputHold::page_loaded(Clock::time_point now) {
    give_up_at_ = std::min(give_up_at_, now + bounds_.after_load);
}

void InputHold::answered(Clock::time_point now) {
    // Not delivered from here: the answer may be reported from inside the
    // window's handling of another key event (one the input method passed
    // back), and a key delivered then would be handled inside that one.
    if (phase_ == Phase::HandingOver && awaiting_answer_) answer_due_ = std::min(answer_due_, now);
}

void InputHold::check(Clock::time_point now) {
    if (phase_ == Phase::Holding && now >= give_up_at_) hand_over(now);
    if (phase_ == Phase::HandingOver && awaiting_answer_ && now >= answer_due_) {
        awaiting_answer_ = false;
        hand_over(now);
    }
}

std::optional<InputHold::Clock::time_point> InputHold::deadline() const {
    switch (phase_) {
        case Phase::Holding: return give_up_at_;
        case Phase::HandingOver: return awaiting_answer_ ? std::optional(answer_due_) : std::nullopt;
        case Phase::Done: return std::nullopt;
    }
    return std::nullopt;
}

void InputHold::hand_over(Clock::time_point now) {
    phase_ = Phase::HandingOver;
    while (!held_.empty()) {
        HeldKey next = std::move(held_.front());
        held_.pop_front();
        handed_.push_back(next.key.identity);
        if (handed_.size() > bounds_.max_events) handed_.pop_front();
        awaiting_answer_ = true;
        answer_due_ = now + bounds_.answer;
        delivering_ = true;
        const bool done = next.delivery();
        delivering_ = false;
        if (done || !next.key.press) awaiting_answer_ = false;
        if (awaiting_answer_) return;
    }
    phase_ = Phase::Done;
    handed_.clear();
}

bool InputHold::handed_over(KeyIdentity key) const {
    return std::find(handed_.begin(), handed_.end(), key) != handed_.end();
}

}  // namespace selvaro::shell

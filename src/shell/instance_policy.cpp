/*
 * Runs the claim loop of a starting copy: each round tries the claim first and, while another copy
 * holds it, offers that copy the hand-over, then pauses. The loop ends with a role once the claim
 * is taken or unavailable, the hand-over is answered or times out, or the attempts or the patience
 * run out.
 */
#include "shell/instance_policy.h"

#include <optional>
#include <thread>
#include <utility>

namespace selvaro::shell {

InstanceClock InstanceClock::system() {
    return {[] { return InstanceTransport::Clock::now(); },
            [](InstanceTransport::Clock::duration pause) { std::this_thread::sleep_for(pause); }};
}

InstanceClaim claim_session(InstanceTransport& transport,
                            const std::function<std::vector<std::uint8_t>()>& handover_data,
                            HandoverReceiver receiver, const InstanceClock& clock, const InstanceRules& rules) {
    using Claim = InstanceTransport::Claim;
    using Delivery = InstanceTransport::Delivery;
    // Filled in the first round that finds the claim held and kept for later rounds, so
    // handover_data runs at most once.
    std::optional<std::vector<std::uint8_t>> data;
    int attempts_left = rules.attempts;
    auto give_up_at = clock.now() + rules.patience;
    for (;;) {
        switch (transport.claim()) {
            case Claim::Taken:
                return {InstanceClaim::Role::First, transport.listen(std::move(receiver))};
            case Claim::Unavailable:
                return {InstanceClaim::Role::First, nullptr};
            case Claim::Held:
                break;
        }
        if (!data) data = handover_data();
        switch (transport.hand_over(*data, clock.now() + rules.answer_limit)) {
            case Delivery::Answered:
                return {InstanceClaim::Role::HandedOver, nullptr};
            case Delivery::TimedOut:
                return {InstanceClaim::Role::Unanswered, nullptr};
            case Delivery::Ended:
                // With 3 attempts, two ended deliveries are tried again and the third gives
                // Ordinary.
                if (--attempts_left == 0) return {InstanceClaim::Role::Ordinary, nullptr};
                // The copy that ended may still be letting go of its claim.
                give_up_at = clock.now() + rules.patience;
                break;
            case Delivery::NoListener:
                // Looked at only after a delivery was tried, so even a patience of zero gets one
                // try.
                if (clock.now() >= give_up_at) return {InstanceClaim::Role::Ordinary, nullptr};
                break;
        }
        clock.pause(rules.pause);
    }
}

}  // namespace selvaro::shell

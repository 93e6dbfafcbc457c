#pragma once

// Which copy of the program holds the user's session, and how a later copy
// hands over to it. The rules are the same on every platform; a platform
// supplies only the transport: the claim on the session, a hand-over sent to
// the copy that holds it, and listening for the hand-overs of later copies.
//
// A later copy tries again while the copy that holds the claim is starting
// (it has the claim but takes no hand-over yet) or ending (it let go of its
// channel, or of a hand-over, before the claim), within a patience; once the
// claim is free it becomes the first copy itself. Only an answer of the first
// copy counts as a hand-over handled; one that takes nothing within the answer
// limit is stopped or stuck, and the later copy says so and ends.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "selvaro/handover.h"
#include "selvaro/single_instance.h"

namespace selvaro::shell {

class InstanceTransport {
public:
    using Clock = std::chrono::steady_clock;

    enum class Claim {
        Taken,        // this copy holds the session now
        Held,         // another copy holds it
        Unavailable,  // there is no safe way to meet other copies here: go on alone
    };

    enum class Delivery {
        NoListener,  // nobody takes hand-overs: the holder of the claim is starting, ending or has no channel
        Answered,    // the first copy has confirmed that it handled the hand-over
        Ended,       // the first copy went away, or let the hand-over go, before it answered
        TimedOut,    // the first copy did not answer by the deadline
    };

    virtual ~InstanceTransport() = default;

    // Tries to take the claim; asked again on every round, as its holder may end meanwhile.
    virtual Claim claim() = 0;
    // Sends `data` to the copy that holds the claim and waits for its answer until `deadline`.
    virtual Delivery hand_over(std::span<const std::uint8_t> data, Clock::time_point deadline) = 0;
    // Once the claim is taken: serves the hand-overs of later copies until the
    // guard is destroyed, and holds the claim as long.
    virtual std::unique_ptr<InstanceGuard> listen(HandoverReceiver receiver) = 0;
};

struct InstanceRules {
    // How long a later copy waits for the holder of the claim to take hand-overs.
    InstanceTransport::Clock::duration patience = std::chrono::seconds(2);
    // Hand-overs that end unanswered (the first copy was ending) before this copy stops trying.
    int attempts = 3;
    InstanceTransport::Clock::duration answer_limit = HandoverAnswerLimit;
    InstanceTransport::Clock::duration pause = std::chrono::milliseconds(20);
};

// Time as the claim sees it: the system's steady clock, or a test's.
struct InstanceClock {
    std::function<InstanceTransport::Clock::time_point()> now;
    std::function<void(InstanceTransport::Clock::duration)> pause;

    static InstanceClock system();
};

// Claims the session over `transport`, or hands over the bytes that
// `handover_data` makes (only when there is a first copy to take them).
InstanceClaim claim_session(InstanceTransport& transport,
                            const std::function<std::vector<std::uint8_t>()>& handover_data,
                            HandoverReceiver receiver, const InstanceClock& clock = InstanceClock::system(),
                            const InstanceRules& rules = {});

}  // namespace selvaro::shell

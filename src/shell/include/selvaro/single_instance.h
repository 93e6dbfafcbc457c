#pragma once

// The platform side of the one-copy-per-session rule. Runs before the platform
// module is loaded, so it needs nothing but the operating system.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "selvaro/handover.h"
#include "selvaro/result.h"

namespace selvaro::shell {

// Kept by the first copy: the claim on the session and the channel other
// copies hand over through. Destroying it releases both.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
};

// Called on a thread of the guard with the hand-over bytes of a second copy
// (at most their announced length; possibly malformed). Call `done` once the
// first copy has handled them: the second copy waits for that. Dropped
// uncalled, it tells the second copy they were not handled, and it tries
// again. (Where the system answers the second copy when the receiver
// returns, `done` does nothing.)
using HandoverReceiver = std::function<void(std::span<const std::uint8_t> data, std::function<void()> done)>;

struct InstanceClaim {
    enum class Role {
        First,       // this copy owns the session; `guard` holds the claim
        HandedOver,  // a first copy runs and has handled our hand-over: exit with status 0
        Ordinary,    // the claim is held but nobody listens: go on without a guard
        Unanswered,  // a first copy is there but did not take the hand-over within
                     // HandoverAnswerLimit: say so and exit with UnansweredExitStatus
    };
    Role role = Role::First;
    std::unique_ptr<InstanceGuard> guard;
};

// This copy's command line, the program first: what it hands over.
std::vector<std::string> own_command_line();

inline constexpr int UnansweredExitStatus = 3;

// Claims the session for `identifier`, or hands this copy's working directory
// and command line to the copy that holds it.
InstanceClaim claim_instance(std::string_view identifier, HandoverReceiver receiver);

// How a request that the copy holding the session end came out.
enum class QuitOutcome {
    NotRunning,    // no copy held the session
    Ended,         // the copy that held it took the request and has ended
    StillRunning,  // a copy still holds it when the limit has passed
};

// Hands this copy's working directory and command line (which asks to quit)
// to the copy that holds the session for `identifier`, and waits until no
// copy holds it any more, at most `limit` in all. Never claims the session,
// so nothing starts when none runs. A copy that is starting meanwhile is
// asked once it listens.
QuitOutcome quit_running_copy(std::string_view identifier, std::chrono::milliseconds limit);

}  // namespace selvaro::shell

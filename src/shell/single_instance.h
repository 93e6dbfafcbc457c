#pragma once

// The platform side of the one-copy-per-session rule. Runs before the platform
// module is loaded, so it needs nothing but the operating system.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace selvaro::shell {

// Kept by the first copy: the claim on the session and the channel other
// copies hand over through. Destroying it releases both.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
};

// Called on a thread of the guard with the hand-over bytes of a second copy
// (at most their announced length; possibly malformed). Call `done` once the
// first copy has handled them: the second copy waits for that.
using HandoverReceiver = std::function<void(std::span<const std::uint8_t> data, std::function<void()> done)>;

struct InstanceClaim {
    enum class Role {
        First,       // this copy owns the session; `guard` holds the claim
        HandedOver,  // a first copy runs and has handled our hand-over: exit with status 0
        Ordinary,    // the claim is held but nobody answers: go on without a guard
    };
    Role role = Role::First;
    std::unique_ptr<InstanceGuard> guard;
};

// This copy's command line, the program first: what it hands over.
std::vector<std::string> own_command_line();

// Claims the session for `identifier`, or hands this copy's working directory
// and command line to the copy that holds it.
InstanceClaim claim_instance(std::string_view identifier, HandoverReceiver receiver);

}  // namespace selvaro::shell

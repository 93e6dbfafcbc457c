#pragma once

// The first copy's end of the channel: it takes the hand-overs of later
// copies and answers each once the receiver has handled it.

#include <memory>

#include "shell/posix/channel.h"
#include "selvaro/single_instance.h"

namespace selvaro::shell::posix {

// Serves until destroyed; the socket file goes with it.
class Listener {
public:
    virtual ~Listener() = default;
};

// Nothing when the socket cannot be put in place.
std::unique_ptr<Listener> start_listener(const Channel& channel, HandoverReceiver receiver);

}  // namespace selvaro::shell::posix

#pragma once

// A later copy's end of the channel: it connects to the first copy, sends
// its hand-over and waits for the answer.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace selvaro::shell::posix {

// How long a copy pauses before it tries the first copy again.
constexpr auto RetryPause = std::chrono::milliseconds(20);

enum class Delivery {
    NoListener,  // nobody listens on the socket
    Answered,    // the first copy has handled the hand-over
    Ended,       // the connection ended unanswered: the first copy is ending, or refused it
    TimedOut,    // no answer within HandoverAnswerLimit
};

// Sends the frame and waits for the first copy to have handled it, all before `deadline`.
Delivery hand_over(const std::string& socket_path, const std::vector<std::uint8_t>& data,
                   std::chrono::steady_clock::time_point deadline);

}  // namespace selvaro::shell::posix

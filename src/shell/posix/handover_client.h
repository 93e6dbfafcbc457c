#pragma once

// A later copy's end of the channel: it connects to the first copy, sends
// its hand-over and waits for the answer.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "shell/instance_policy.h"

namespace selvaro::shell::posix {

// How long a copy pauses before it tries the first copy again.
constexpr auto RetryPause = std::chrono::milliseconds(20);

// Sends the frame and waits for the first copy's answer, all before
// `deadline`. A connection that ends unanswered means the first copy is
// ending, or refused the frame.
InstanceTransport::Delivery hand_over(const std::string& socket_path, std::span<const std::uint8_t> data,
                                      InstanceTransport::Clock::time_point deadline);

}  // namespace selvaro::shell::posix

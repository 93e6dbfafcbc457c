#pragma once

// Tasks on the event loop's clock, as the portable rules that run on timers
// (the tray rest, a window's controller) are given them.

#include <chrono>
#include <functional>
#include <memory>

namespace selvaro::shell {

// A task waiting on the event loop; destroying it cancels the task.
class LoopTimer {
public:
    virtual ~LoopTimer() = default;
};

// Runs a task on the event loop once the delay has passed, unless the
// returned timer is destroyed first (Platform::post_delayed).
using PostDelayed = std::function<std::unique_ptr<LoopTimer>(std::chrono::milliseconds, std::function<void()>)>;

}  // namespace selvaro::shell

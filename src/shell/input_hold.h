#pragma once

// Keys typed into a new window before its page can take them. A window that
// opens with the focus is on screen well before its page has put the focus
// where typing goes (its question box); what the user types in between is
// held, in order, and delivered once the page is ready. Holding is bounded:
// a page that never focuses anything typable, or a flood of keys, gets what
// was held all the same, so nothing is ever held for good.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

namespace selvaro::shell {

class InputHold {
public:
    using Clock = std::chrono::steady_clock;
    // Delivers one held input event to the window, as it would have been delivered at once.
    using Delivery = std::function<void()>;

    struct Bounds {
        Clock::duration from_start = std::chrono::seconds(10);
        // A page that has loaded but put the focus nowhere typable gets this long more.
        Clock::duration after_load = std::chrono::seconds(1);
        std::size_t max_events = 512;
    };

    InputHold(Clock::time_point started, Bounds bounds);
    explicit InputHold(Clock::time_point started) : InputHold(started, Bounds{}) {}

    // True when the event was taken to be delivered later; false when the
    // caller delivers it now (holding is over).
    bool hold(Delivery delivery, Clock::time_point now);
    // The page put the focus where typing goes: everything held is delivered, in order.
    void page_ready() { release(); }
    void page_loaded(Clock::time_point now);
    // Delivers what is held once the bound has passed; call at the deadline.
    void check(Clock::time_point now);

    bool holding() const { return holding_; }
    // When check() must run next; none once holding is over.
    std::optional<Clock::time_point> deadline() const;

private:
    void release();

    Bounds bounds_;
    Clock::time_point give_up_at_;
    bool holding_ = true;
    std::deque<Delivery> held_;
};

}  // namespace selvaro::shell

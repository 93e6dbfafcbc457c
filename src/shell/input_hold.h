#pragma once

// Keys typed into a new window before its page can take them. A window that
// opens with the focus is on screen well before its page has put the focus
// where typing goes (its question box) and that field's input method listens.
// What the user types in between is held, in order, and then handed over so
// that every key goes through the input method as if typed into the field:
// a Hangul syllable composes from its first key.
//
// Handing over goes at the input method's pace, one key at a time: the next
// key goes down once the input method has answered the last (composes with
// it, or passes it back), as it would at a person's typing speed. A commit
// alone is no answer: a key that ends a syllable may still come back after
// it. The next key goes from the window's own turn (check() at the deadline),
// never from inside the report of the answer, which may come while the
// window is still handling another key. A key the input method passes back
// to the window to be typed as it is, or sends of its own, goes straight
// through, in its place; keys typed meanwhile wait behind the held ones.
//
// Holding is bounded: a page that never focuses anything typable, or a flood
// of keys, gets what was held all the same, and an input method that does not
// answer a key holds up the next one only briefly, so nothing is ever held
// for good.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace selvaro::shell {

class InputHold {
public:
    using Clock = std::chrono::steady_clock;
    // The same for a key event and the copy of it an input method passes back.
    using KeyIdentity = std::uint64_t;
    struct Key {
        KeyIdentity identity = 0;
        bool press = true;  // going down; the answer to a release is never waited for
        // Sent by the input method itself (a key it forwards after composing), not typed.
        bool from_input_method = false;
    };
    // Delivers one held key event to the window as it would have been
    // delivered at once; true when the input method has done with it by the
    // time the delivery returns (or never saw it), false when it answers later.
    using Delivery = std::function<bool()>;

    struct Bounds {
        Clock::duration from_start = std::chrono::seconds(10);
        // A page that has loaded but put the focus nowhere typable gets this long more.
        Clock::duration after_load = std::chrono::seconds(1);
        std::size_t max_events = 512;
        // How long a key handed over waits for the input method's answer before the next one goes.
        Clock::duration answer = std::chrono::milliseconds(200);
    };

    InputHold(Clock::time_point started, Bounds bounds);
    explicit InputHold(Clock::time_point started) : InputHold(started, Bounds{}) {}

    // True when the event was taken to be delivered later; false when the
    // caller delivers it now (holding is over, or the input method passes
    // back a key it was handed or sends one of its own).
    bool hold(const Key& key, Delivery delivery, Clock::time_point now);
    // Typing reaches the page now: a text field of the page has the focus and
    // its input method listens. What is held is handed over, in order.
    void typing_ready(Clock::time_point now);
    void page_loaded(Clock::time_point now);
    // The input method answered the key it was handed last: the next one is
    // due now, and goes when check() runs.
    void answered(Clock::time_point now);
    // Moves on once a bound has passed; call at the deadline.
    void check(Clock::time_point now);

    // Keys typed now are held: before the hand-over and during it.
    bool holding() const { return phase_ != Phase::Done; }
    // When check() must run next; none when nothing is due.
    std::optional<Clock::time_point> deadline() const;

private:
    enum class Phase { Holding, HandingOver, Done };
    struct HeldKey {
        Key key;
        Delivery delivery;
    };

    void hand_over(Clock::time_point now);
    bool handed_over(KeyIdentity key) const;

    Bounds bounds_;
    Clock::time_point give_up_at_;
    Phase phase_ = Phase::Holding;
    std::deque<HeldKey> held_;
    std::deque<KeyIdentity> handed_;  // the keys handed over, which the input method may pass back
    bool delivering_ = false;
    bool awaiting_answer_ = false;
    Clock::time_point answer_due_{};
};

}  // namespace selvaro::shell

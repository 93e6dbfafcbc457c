#pragma once

// One pressed and one released event per keystroke of a system-wide shortcut,
// whatever the platform reports: a held key repeats its key-down (or a
// separate repeat report), some platforms report a press twice, and a release
// may come for a key that was never reported down.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "selvaro/accelerator.h"

namespace selvaro::shell {

struct ShortcutEvent {
    enum class State { Pressed, Released };
    std::uint32_t id = 0;  // the position of the shortcut in the registered list, from 0
    State state = State::Pressed;
};

// Called once per press (while the keys are down; never again while they are
// held) and once after the key is let go.
using ShortcutCallback = std::function<void(const Shortcut&, const ShortcutEvent&)>;

// What the platform saw of a registered shortcut's key.
enum class KeyReport { Down, Repeat, Up };

// What the platform does with the keyboard after reporting a key. When the
// report's handler asked a window of the program to take the keyboard focus
// (a new quick window, one brought back), what the user types from the press
// on belongs to that window: the platform keeps the keys typed until one of
// the program's windows has the focus (at most KeyboardHoldBound), where the
// platform can; otherwise keys go where they go at once.
enum class KeyboardAfterReport { Free, HoldUntilFocused };
inline constexpr std::chrono::milliseconds KeyboardHoldBound{1500};

// How a platform reports its registered shortcuts: the shortcut's position in
// the registered list (from 0) and what its key did. On the event-loop thread.
using KeyReporter = std::function<KeyboardAfterReport(std::size_t index, KeyReport report)>;

class KeyPressTracker {
public:
    KeyPressTracker(std::vector<Shortcut> shortcuts, ShortcutCallback callback)
        : shortcuts_(std::move(shortcuts)), down_(shortcuts_.size(), false), callback_(std::move(callback)) {}

    // Reports for positions outside the list are ignored.
    void report(std::size_t index, KeyReport report);
    bool is_down(std::size_t index) const { return index < down_.size() && down_[index]; }

private:
    std::vector<Shortcut> shortcuts_;
    std::vector<bool> down_;
    ShortcutCallback callback_;
};

}  // namespace selvaro::shell

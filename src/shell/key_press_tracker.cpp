#include "selvaro/key_press_tracker.h"

namespace selvaro::shell {

void KeyPressTracker::report(std::size_t index, KeyReport report) {
    if (index >= shortcuts_.size() || report == KeyReport::Repeat) return;
    const bool pressed = report == KeyReport::Down;
    if (down_[index] == pressed) return;
    // The state is settled before the handler runs: it may act on the program.
    down_[index] = pressed;
    const ShortcutEvent event{static_cast<std::uint32_t>(index),
                              pressed ? ShortcutEvent::State::Pressed : ShortcutEvent::State::Released};
    // Copied: the handler may end the registration, and with it this tracker.
    const ShortcutCallback callback = callback_;
    const Shortcut shortcut = shortcuts_[index];
    if (callback) callback(shortcut, event);
}

}  // namespace selvaro::shell

#pragma once

// One pressed and one released event per keystroke of a system-wide shortcut,
// whatever the platform reports: a held key repeats its key-down (or a
// separate repeat report), some platforms report a press twice, and a release
// may come for a key that was never reported down.

#include <cstdint>
#include <functional>
#include <vector>

#include "shell/accelerator.h"

namespace selvaro::shell {

struct ShortcutEvent {
    enum class State { Pressed, Released };
    std::uint32_t id = 0;  // the position of the shortcut in the registered list, from 1
    State state = State::Pressed;
};

// Called once per press (while the keys are down; never again while they are
// held) and once after the key is let go.
using ShortcutCallback = std::function<void(const Shortcut&, const ShortcutEvent&)>;

// What the platform saw of a registered shortcut's key.
enum class KeyReport { Down, Repeat, Up };

// How a platform reports its registered shortcuts: the shortcut's position in
// the registered list (from 0) and what its key did. On the event-loop thread.
using KeyReporter = std::function<void(std::size_t index, KeyReport report)>;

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

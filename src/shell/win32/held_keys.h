#pragma once

// Holding a new window's keys (shell/input_hold.h) in Windows terms. While
// the window's content area has the keyboard focus, keys reach the window
// and not the web view; the content area holds them, with the characters
// they make. Handed over, each is typed again into the system's input, so
// that it reaches the page where the focus is by then, through the web view's
// input method like any key typed there.

#include <windows.h>

#include <functional>
#include <optional>

#include "shell/input_hold.h"

namespace selvaro::shell::win32 {

class HeldKeys {
public:
    using Clock = InputHold::Clock;
    // Types a key event into the system's input.
    using Typist = std::function<void(const INPUT&)>;

    HeldKeys(Clock::time_point started, Typist typist, InputHold::Bounds bounds = {});
    // Held keys are typed through this object.
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    // A keyboard message (WM_KEYFIRST to WM_KEYLAST) for the content area:
    // true when it is taken, a key held or a character of one, which the key
    // makes again when it is typed again; false when the window handles it.
    bool take(UINT message, WPARAM wparam, LPARAM lparam, Clock::time_point now);
    void page_loaded(Clock::time_point now) { hold_.page_loaded(now); }
    // The web view took the keyboard focus: what is held is typed again, in order.
    void focused(Clock::time_point now) { hold_.typing_ready(now); }
    // Moves on once a bound has passed; call at the deadline.
    void check(Clock::time_point now) { hold_.check(now); }

    bool holding() const { return hold_.holding(); }
    std::optional<Clock::time_point> deadline() const { return hold_.deadline(); }

private:
    InputHold hold_;
    Typist typist_;
    InputHold::KeyIdentity taken_ = 0;  // keys taken so far: a key typed again is told from none of them
    bool last_key_held_ = false;        // the characters that follow a key are that key's
};

}  // namespace selvaro::shell::win32

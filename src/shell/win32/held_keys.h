#pragma once

// Holding a new window's keys (shell/input_hold.h) in Windows terms. While
// the window's content area has the keyboard focus, keys reach the window
// and not the web view; the content area holds them, with the characters
// they make. Handed over, each is typed again into the system's input, so
// that it reaches the page where the focus is by then, through the web view's
// input method like any key typed there.

#include <windows.h>

#include <functional>

#include "shell/input_hold.h"

namespace selvaro::shell::win32 {

class HeldKeys {
public:
    // Types a key event into the system's input.
    using Typist = std::function<void(const INPUT&)>;
    // The window's hold: true when it holds the key, to be delivered later.
    using Hold = std::function<bool(const InputHold::Key&, InputHold::Delivery)>;

    HeldKeys(Typist typist, Hold hold);
    // Held keys are typed through this object.
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

    // A keyboard message (WM_KEYFIRST to WM_KEYLAST) for the content area:
    // true when it is taken, a key held or a character of one, which the key
    // makes again when it is typed again; false when the window handles it.
    bool take(UINT message, WPARAM wparam, LPARAM lparam);

private:
    Typist typist_;
    Hold hold_;
    InputHold::KeyIdentity taken_ = 0;  // keys taken so far: a key typed again is told from none of them
    bool last_key_held_ = false;        // the characters that follow a key are that key's
};

}  // namespace selvaro::shell::win32

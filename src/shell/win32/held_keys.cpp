#include "shell/win32/held_keys.h"

#include <utility>

namespace selvaro::shell::win32 {
namespace {

constexpr LPARAM ExtendedKey = LPARAM{1} << 24;

// The key event a key message stands for: its virtual key, its scan code and
// whether it is an extended key, going down or up.
INPUT key_event_of(UINT message, WPARAM wparam, LPARAM lparam) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(wparam);
    input.ki.wScan = static_cast<WORD>((lparam >> 16) & 0xFF);
    if (lparam & ExtendedKey) input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    if (message == WM_KEYUP || message == WM_SYSKEYUP) input.ki.dwFlags |= KEYEVENTF_KEYUP;
    return input;
}

}  // namespace

HeldKeys::HeldKeys(Typist typist, Hold hold) : typist_(std::move(typist)), hold_(std::move(hold)) {}

bool HeldKeys::take(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: break;
        case WM_CHAR:
        case WM_SYSCHAR:
        case WM_DEADCHAR:
        case WM_SYSDEADCHAR: return last_key_held_;
        default: return false;
    }
    const InputHold::Key key{.identity = ++taken_, .press = message == WM_KEYDOWN || message == WM_SYSKEYDOWN};
    // The system's input queue keeps the keys typed again in order, and the web
    // view takes them from it one at a time, as typed: there is nothing to wait for.
    last_key_held_ = hold_(key, [this, event = key_event_of(message, wparam, lparam)] {
        typist_(event);
        return true;
    });
    return last_key_held_;
}

}  // namespace selvaro::shell::win32

// Keys typed into a new window before its page can take them, in Windows
// terms: the key messages that reach the window's content area are held, with
// the characters they make, and typed again into the system's input as the
// key events they stand for.

#include "shell/win32/held_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

namespace selvaro::shell::win32 {
namespace {

using namespace std::chrono_literals;

const InputHold::Clock::time_point T0{};

// A key message's lParam: a repeat count of one, the scan code, the extended
// flag, and for a release the previous state and transition bits.
constexpr LPARAM key_lparam(UINT scan, bool extended, bool release) {
    LPARAM lparam = 1 | (LPARAM{scan} << 16) | (extended ? LPARAM{1} << 24 : 0);
    return release ? lparam | (LPARAM{3} << 30) : lparam;
}

// A key event typed into the system's input.
struct Typed {
    WORD key;
    WORD scan;
    DWORD flags;
    bool operator==(const Typed&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Typed& typed) {
        return out << "{vk " << typed.key << ", scan " << typed.scan << ", flags " << typed.flags << "}";
    }
};

// A window's content area with the hold of what is typed into it.
struct Window {
    std::vector<Typed> typed;
    InputHold hold{T0};
    HeldKeys keys{
        [this](const INPUT& event) {
            EXPECT_EQ(event.type, INPUT_KEYBOARD);
            EXPECT_EQ(event.ki.time, 0u) << "the system stamps the event";
            typed.push_back({event.ki.wVk, event.ki.wScan, event.ki.dwFlags});
        },
        [this](const InputHold::Key& key, InputHold::Delivery delivery) {
            return hold.hold(key, std::move(delivery), T0 + 10ms);
        }};

    bool press(UINT message, WPARAM key, UINT scan, bool extended = false) {
        const bool release = message == WM_KEYUP || message == WM_SYSKEYUP;
        return keys.take(message, key, key_lparam(scan, extended, release));
    }
    bool character(UINT message, wchar_t text) { return keys.take(message, text, key_lparam(0, false, false)); }
};

// Typed as the user typed it, Hangul from its first key: the toggle key, then
// ㅎ (G) with its character, Shift with ㅆ (T), and the Backspace that follows.
TEST(HeldKeys, AreHeldWithTheirCharactersThenTypedAgainInOrderOnceThePageHasTheFocus) {
    Window window;
    EXPECT_TRUE(window.press(WM_KEYDOWN, VK_HANGUL, 0x38, true));
    EXPECT_TRUE(window.press(WM_KEYUP, VK_HANGUL, 0x38, true));
    EXPECT_TRUE(window.press(WM_KEYDOWN, 'G', 0x22));
    EXPECT_TRUE(window.character(WM_CHAR, L'g'));
    EXPECT_TRUE(window.press(WM_KEYUP, 'G', 0x22));
    EXPECT_TRUE(window.press(WM_KEYDOWN, VK_SHIFT, 0x2A));
    EXPECT_TRUE(window.press(WM_KEYDOWN, 'T', 0x14));
    EXPECT_TRUE(window.character(WM_CHAR, L'T'));
    EXPECT_TRUE(window.press(WM_KEYUP, 'T', 0x14));
    EXPECT_TRUE(window.press(WM_KEYUP, VK_SHIFT, 0x2A));
    EXPECT_TRUE(window.press(WM_KEYDOWN, VK_BACK, 0x0E));
    EXPECT_TRUE(window.character(WM_CHAR, L'\b'));
    EXPECT_TRUE(window.hold.holding());
    EXPECT_TRUE(window.typed.empty());

    window.hold.typing_ready(T0 + 1s);
    EXPECT_FALSE(window.hold.holding());
    EXPECT_EQ(window.typed, (std::vector<Typed>{
                                {VK_HANGUL, 0x38, KEYEVENTF_EXTENDEDKEY},
                                {VK_HANGUL, 0x38, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP},
                                {'G', 0x22, 0},
                                {'G', 0x22, KEYEVENTF_KEYUP},
                                {VK_SHIFT, 0x2A, 0},
                                {'T', 0x14, 0},
                                {'T', 0x14, KEYEVENTF_KEYUP},
                                {VK_SHIFT, 0x2A, KEYEVENTF_KEYUP},
                                {VK_BACK, 0x0E, 0},
                            }));

    // From now on the window handles its keys and their characters as usual.
    EXPECT_FALSE(window.press(WM_KEYUP, VK_BACK, 0x0E));
    EXPECT_FALSE(window.press(WM_KEYDOWN, 'K', 0x25));
    EXPECT_FALSE(window.character(WM_CHAR, L'k'));
    EXPECT_EQ(window.typed.size(), 9u);
}

// Alt with Space (the window menu's key) and its system character, as the
// window gets them with Alt down; a dead key and its character, which the
// next key uses.
TEST(HeldKeys, SystemKeysAndDeadCharactersAreHeldLikeAnyOther) {
    Window window;
    EXPECT_TRUE(window.press(WM_SYSKEYDOWN, VK_MENU, 0x38));
    EXPECT_TRUE(window.press(WM_SYSKEYDOWN, VK_SPACE, 0x39));
    EXPECT_TRUE(window.character(WM_SYSCHAR, L' '));
    EXPECT_TRUE(window.press(WM_SYSKEYUP, VK_SPACE, 0x39));
    EXPECT_TRUE(window.press(WM_SYSKEYUP, VK_MENU, 0x38));
    EXPECT_TRUE(window.press(WM_KEYDOWN, VK_OEM_7, 0x28));
    EXPECT_TRUE(window.character(WM_DEADCHAR, L'\''));
    // A character the window is sent without a key of its own first is not a held key's.
    EXPECT_FALSE(Window().character(WM_CHAR, L'x'));
    EXPECT_FALSE(Window().keys.take(WM_UNICHAR, UNICODE_NOCHAR, 0));

    window.hold.typing_ready(T0 + 1s);
    EXPECT_EQ(window.typed, (std::vector<Typed>{
                                {VK_MENU, 0x38, 0},
                                {VK_SPACE, 0x39, 0},
                                {VK_SPACE, 0x39, KEYEVENTF_KEYUP},
                                {VK_MENU, 0x38, KEYEVENTF_KEYUP},
                                {VK_OEM_7, 0x28, 0},
                            }));
}

}  // namespace
}  // namespace selvaro::shell::win32

#pragma once

// Accelerator texts ("CommandOrControl+Shift+A") and the shortcuts they name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "selvaro/result.h"

namespace selvaro::shell {

enum class Modifier : std::uint8_t {
    Control = 1 << 0,
    Shift = 1 << 1,
    Alt = 1 << 2,
    Super = 1 << 3,
};

// A set over {Control, Shift, Alt, Super}.
class ModifierSet {
public:
    constexpr ModifierSet() = default;
    constexpr ModifierSet(std::initializer_list<Modifier> modifiers) {
        for (auto modifier : modifiers) bits_ |= static_cast<std::uint8_t>(modifier);
    }
    constexpr bool contains(Modifier modifier) const { return bits_ & static_cast<std::uint8_t>(modifier); }
    constexpr void add(Modifier modifier) { bits_ |= static_cast<std::uint8_t>(modifier); }
    constexpr std::uint8_t bits() const { return bits_; }
    constexpr bool operator==(const ModifierSet&) const = default;

private:
    std::uint8_t bits_ = 0;
};

// A physical key. Letters and digits use their ASCII upper-case code; the
// other keys have codes of their own above 0x100. Each group is consecutive.
enum class Key : std::uint16_t {
    A = 'A', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Digit0 = '0', Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1 = 0x101, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    Space = 0x200, Tab, Enter, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
    Up, Down, Left, Right, Plus, Minus, Equal, Comma, Period, Slash, Backslash, Semicolon, Quote,
    BracketLeft, BracketRight, Backquote,
};

struct Shortcut {
    ModifierSet modifiers;
    Key key = Key::A;
    bool operator==(const Shortcut&) const = default;
};

// Tokens joined by "+", modifiers first, exactly one key last; tokens are
// compared without regard to case. "CommandOrControl" is the Control key here.
Result<Shortcut> parse_accelerator(std::string_view text);

// The accelerator text of a shortcut, for messages ("Control+Shift+Q").
std::string describe(const Shortcut& shortcut);

// The key's name among the keyboard symbols of X11 and xkbcommon: a letter
// key is its unshifted symbol ("a"), others "F5", "Return", "Page_Up", "comma".
std::string keysym_name(Key key);

// The shortcut in the desktops' trigger notation, as the desktop portal takes
// it: xkbcommon's modifier names (CTRL, SHIFT, ALT, LOGO) and the key's symbol,
// joined by "+" ("CTRL+SHIFT+a").
std::string shortcut_trigger(const Shortcut& shortcut);

// A system-wide shortcut as the program declares it: a stable id and a
// description for desktops that list shortcuts by name, and its keys.
struct ShortcutBinding {
    std::string id;
    std::string description;
    Shortcut keys;
};

// What the desktop made of the shortcuts, when it is less than asked for.
struct ShortcutLimit {
    enum class Kind {
        // The desktop bound these shortcuts to no keys: the user declined them
        // or left them without a trigger.
        NotBound,
        // Grabbed on the X server of a Wayland session: they act only while a
        // window of an X11 program has the keyboard focus.
        OnlyInX11Programs,
        // The same grabs, after the desktop portal ended the session the
        // shortcuts were bound in and gave no new one.
        PortalSessionLost,
    };
    Kind kind = Kind::NotBound;
    std::vector<std::size_t> indices;  // positions in the declared list, from 0
};

}  // namespace selvaro::shell

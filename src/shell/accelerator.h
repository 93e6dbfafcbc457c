#pragma once

// Accelerator texts ("CommandOrControl+Shift+A") and the shortcuts they name.

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.h"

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
// other keys have codes of their own above 0x100.
enum class Key : std::uint16_t {
    A = 'A', Q = 'Q', Z = 'Z',
    Digit0 = '0', Digit9 = '9',
    F1 = 0x101,  // F1..F24 are consecutive
    F24 = F1 + 23,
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

}  // namespace selvaro::shell

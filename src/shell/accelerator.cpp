/*
 * Translates keyboard shortcuts between text and the Shortcut value. parse_accelerator splits text
 * at "+" and looks each token up as a modifier, then as a key, returning an error that names the
 * faulty part. In the other direction, describe writes the readable form and shortcut_trigger the
 * form with key symbol names. The lookups scan constant tables, where the first match wins, so the
 * order of entries matters; letters, digits and function keys are computed from their codes
 * instead.
 */
#include "selvaro/accelerator.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace selvaro::shell {
namespace {

// One spelling of a modifier. Several entries may share a modifier for parsing, while the tables
// used for writing hold one entry for each.
struct ModifierName {
    std::string_view name;
    Modifier modifier;
};

// "CommandOrControl" is the Control key on the platforms this shell runs on.
constexpr std::array ModifierNames{
    ModifierName{"Control", Modifier::Control},       ModifierName{"Ctrl", Modifier::Control},
    ModifierName{"CommandOrControl", Modifier::Control}, ModifierName{"CmdOrCtrl", Modifier::Control},
    ModifierName{"Shift", Modifier::Shift},           ModifierName{"Alt", Modifier::Alt},
    ModifierName{"Option", Modifier::Alt},            ModifierName{"Super", Modifier::Super},
    ModifierName{"Meta", Modifier::Super},            ModifierName{"Cmd", Modifier::Super},
    ModifierName{"Command", Modifier::Super},
};

// Canonical order and spelling for describe().
constexpr std::array DescribedModifiers{
    ModifierName{"Control", Modifier::Control},
    ModifierName{"Shift", Modifier::Shift},
    ModifierName{"Alt", Modifier::Alt},
    ModifierName{"Super", Modifier::Super},
};

struct KeyName {
    std::string_view name;
    Key key;
};

// The first entry of each key is its canonical spelling; later ones are aliases.
constexpr std::array KeyNames{
    KeyName{"Space", Key::Space},         KeyName{"Tab", Key::Tab},
    KeyName{"Enter", Key::Enter},         KeyName{"Return", Key::Enter},
    KeyName{"Escape", Key::Escape},       KeyName{"Esc", Key::Escape},
    KeyName{"Backspace", Key::Backspace}, KeyName{"Delete", Key::Delete},
    KeyName{"Insert", Key::Insert},       KeyName{"Home", Key::Home},
    KeyName{"End", Key::End},             KeyName{"PageUp", Key::PageUp},
    KeyName{"PageDown", Key::PageDown},   KeyName{"Up", Key::Up},
    KeyName{"ArrowUp", Key::Up},          KeyName{"Down", Key::Down},
    KeyName{"ArrowDown", Key::Down},      KeyName{"Left", Key::Left},
    KeyName{"ArrowLeft", Key::Left},      KeyName{"Right", Key::Right},
    KeyName{"ArrowRight", Key::Right},    KeyName{"Plus", Key::Plus},
    KeyName{"Minus", Key::Minus},         KeyName{"Equal", Key::Equal},
    KeyName{"Comma", Key::Comma},         KeyName{"Period", Key::Period},
    KeyName{"Slash", Key::Slash},         KeyName{"Backslash", Key::Backslash},
    KeyName{"Semicolon", Key::Semicolon}, KeyName{"Quote", Key::Quote},
    KeyName{"BracketLeft", Key::BracketLeft}, KeyName{"BracketRight", Key::BracketRight},
    KeyName{"Backquote", Key::Backquote},
};

// The keys' symbol names where they differ from the accelerator's key names.
constexpr std::array KeysymNames{
    KeyName{"space", Key::Space},         KeyName{"Tab", Key::Tab},
    KeyName{"Return", Key::Enter},        KeyName{"Escape", Key::Escape},
    KeyName{"BackSpace", Key::Backspace}, KeyName{"Delete", Key::Delete},
    KeyName{"Insert", Key::Insert},       KeyName{"Home", Key::Home},
    KeyName{"End", Key::End},             KeyName{"Page_Up", Key::PageUp},
    KeyName{"Page_Down", Key::PageDown},  KeyName{"Up", Key::Up},
    KeyName{"Down", Key::Down},           KeyName{"Left", Key::Left},
    KeyName{"Right", Key::Right},         KeyName{"plus", Key::Plus},
    KeyName{"minus", Key::Minus},         KeyName{"equal", Key::Equal},
    KeyName{"comma", Key::Comma},         KeyName{"period", Key::Period},
    KeyName{"slash", Key::Slash},         KeyName{"backslash", Key::Backslash},
    KeyName{"semicolon", Key::Semicolon}, KeyName{"apostrophe", Key::Quote},
    KeyName{"bracketleft", Key::BracketLeft}, KeyName{"bracketright", Key::BracketRight},
    KeyName{"grave", Key::Backquote},
};

// xkbcommon's modifier names, in the order triggers are written.
constexpr std::array TriggerModifiers{
    ModifierName{"CTRL", Modifier::Control},
    ModifierName{"SHIFT", Modifier::Shift},
    ModifierName{"ALT", Modifier::Alt},
    ModifierName{"LOGO", Modifier::Super},
};

// Changes ASCII letters only and does not depend on the locale, so a token means the same on every
// system.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

std::optional<Modifier> modifier_named(std::string_view token) {
    for (const auto& entry : ModifierNames)
        if (equal_ignoring_case(token, entry.name)) return entry.modifier;
    return std::nullopt;
}

// Tries single characters, then function keys, then the name table. It relies on letter and digit
// keys having their upper-case ASCII codes as enum values.
std::optional<Key> key_named(std::string_view token) {
    if (token.size() == 1) {
        const char c = ascii_upper(token[0]);
        // Other single characters fall through to the table, whose names are words: "," is not
        // found, "Comma" is.
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<Key>(c);
    }
    // F1..F24, written without leading zeros.
    if (token.size() >= 2 && token.size() <= 3 && ascii_upper(token[0]) == 'F' && token[1] >= '1' && token[1] <= '9') {
        // "F12" starts as 1 and becomes 1 * 10 + 2 = 12. "F0" and "F05" never get here, as the
        // first digit must be 1 to 9.
        int number = token[1] - '0';
        if (token.size() == 3) {
            if (token[2] < '0' || token[2] > '9') return std::nullopt;
            number = number * 10 + (token[2] - '0');
        }
        // Needs F1 to F24 to be consecutive enum values: 12 gives F1 + 11. "F25" fails the test
        // and is no key.
        if (number <= 24) return static_cast<Key>(std::to_underlying(Key::F1) + number - 1);
        return std::nullopt;
    }
    for (const auto& entry : KeyNames)
        if (equal_ignoring_case(token, entry.name)) return entry.key;
    return std::nullopt;
}

std::string_view modifier_text(Modifier modifier) {
    for (const auto& entry : DescribedModifiers)
        if (entry.modifier == modifier) return entry.name;
    return "?";
}

// The reverse of key_named: a key that parsing can produce gets a spelling that parses back to it.
std::string key_text(Key key) {
    const auto code = std::to_underlying(key);
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, static_cast<char>(code));
    if (code >= std::to_underlying(Key::F1) && code <= std::to_underlying(Key::F24))
        return "F" + std::to_string(code - std::to_underlying(Key::F1) + 1);
    // The first entry wins, so Key::Enter is written "Enter" and not "Return".
    for (const auto& entry : KeyNames)
        if (entry.key == key) return std::string(entry.name);
    // For a value outside the ranges and the table, the number at least identifies it in a
    // message.
    return "key " + std::to_string(code);
}

// The text as it can safely appear in a message: quoted, bytes outside
// printable ASCII escaped, cut short when it is long.
std::string quoted(std::string_view text) {
    constexpr std::size_t Shown = 64;
    std::string out = "\"";
    // The limit counts bytes of the input, not of the output, where an escaped byte takes up to
    // four characters. A cut inside a multi-byte character does no harm, since each of its bytes
    // is escaped separately.
    for (char c : text.substr(0, Shown)) {
        // Where char is signed, bytes from 0x80 up are negative; unconverted, they would give a
        // negative index into Hex.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            constexpr std::string_view Hex = "0123456789abcdef";
            out += "\\x";
            // The high half comes first: a line feed, 0x0a, is written \x0a.
            out += Hex[byte >> 4];
            out += Hex[byte & 0xf];
        }
    }
    out += '"';
    if (text.size() > Shown) out += " (" + std::to_string(text.size()) + " bytes, cut short)";
    return out;
}

std::unexpected<Error> invalid(std::string_view text, const std::string& reason) {
    return fail("invalid accelerator " + quoted(text) + ": " + reason);
}

}  // namespace

// Reads the tokens from left to right, modifiers in any order and then exactly one key. Modifiers
// are optional, so "F5" alone is valid. The first problem ends the reading, and its message quotes
// the whole text.
Result<Shortcut> parse_accelerator(std::string_view text) {
    if (text.empty()) return invalid(text, "it is empty");

    Shortcut shortcut;
    std::optional<Key> key;
    std::size_t start = 0;
    // Has no end condition: the loop leaves at the last token or with an error. The position
    // counts from 1 for the messages only.
    for (std::size_t position = 1;; ++position) {
        // Without a further "+" find gives npos, which min turns into the end of the text. In
        // "Ctrl+Shift+A" the tokens end at 4, 10 and 12.
        const std::size_t end = std::min(text.find('+', start), text.size());
        const std::string_view token = text.substr(start, end - start);
        const std::string where = "token " + std::to_string(position);

        // Catches a leading, doubled or trailing "+": in "Ctrl+" the second token starts at the
        // end of the text and is empty.
        if (token.empty())
            return invalid(text, where + " is empty (the \"+\" key is written \"Plus\")");
        if (auto modifier = modifier_named(token)) {
            if (key) return invalid(text, "modifier " + quoted(token) + " comes after the key");
            // Compares the modifier and not its spelling, so "Ctrl+Control+A" is refused as well.
            if (shortcut.modifiers.contains(*modifier))
                return invalid(text, "modifier " + std::string(modifier_text(*modifier)) + " is given twice");
            shortcut.modifiers.add(*modifier);
        } else if (auto named = key_named(token)) {
            if (key) return invalid(text, "more than one key (" + quoted(token) + " after " + key_text(*key) + ")");
            key = *named;
        } else {
            return invalid(text, where + " " + quoted(token) + " is neither a modifier nor a key");
        }

        // Tested after the token is handled, so the last one counts and start does not move past
        // the end of the text.
        if (end == text.size()) break;
        start = end + 1;
    }
    // Reached by text made of modifiers alone, such as "Ctrl+Shift".
    if (!key) return invalid(text, "it names no key");
    shortcut.key = *key;
    return shortcut;
}

// Letters become lower case because the upper-case symbols stand for the shifted letters; Shift is
// written as a modifier instead.
std::string keysym_name(Key key) {
    const auto code = std::to_underlying(key);
    if (code >= 'A' && code <= 'Z') return std::string(1, static_cast<char>(code - 'A' + 'a'));
    // Digits and function keys have the same name in both notations.
    if ((code >= '0' && code <= '9') || (code >= std::to_underlying(Key::F1) && code <= std::to_underlying(Key::F24)))
        return key_text(key);
    for (const auto& entry : KeysymNames)
        if (entry.key == key) return std::string(entry.name);
    // A key without a symbol name gives an empty string, not an error.
    return {};
}

// Control, Shift and A give "CTRL+SHIFT+a". The table sets the order, whatever order the modifiers
// were added in.
std::string shortcut_trigger(const Shortcut& shortcut) {
    std::string text;
    for (const auto& entry : TriggerModifiers) {
        if (!shortcut.modifiers.contains(entry.modifier)) continue;
        text += entry.name;
        text += '+';
    }
    return text + keysym_name(shortcut.key);
}

// Both "shift+ctrl+a" and "CmdOrCtrl+Shift+A", once parsed, are written "Control+Shift+A". Such
// text can be parsed again to the same shortcut.
std::string describe(const Shortcut& shortcut) {
    std::string text;
    for (const auto& entry : DescribedModifiers) {
        if (!shortcut.modifiers.contains(entry.modifier)) continue;
        text += entry.name;
        text += '+';
    }
    return text + key_text(shortcut.key);
}

}  // namespace selvaro::shell

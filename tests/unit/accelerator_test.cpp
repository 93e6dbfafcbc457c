// Accelerator texts: what parses into which shortcut, what is refused and how
// the refusal reads, and when two shortcuts are the same.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "selvaro/accelerator.h"

namespace selvaro::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr ModifierSet ControlShift{Modifier::Control, Modifier::Shift};

// One accepted text and what has to come of it. Text and description are separate fields because
// case and aliases are not kept: "Cmd+0" parses into Super and Digit0 and is described as
// "Super+0".
struct Parsed {
    std::string text;
    ModifierSet modifiers;
    Key key;
    std::string described;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Parsed; without it a failing row would be shown as a dump of its bytes.
void PrintTo(const Parsed& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class ParsesTo : public ::testing::TestWithParam<Parsed> {};

TEST_P(ParsesTo, ShortcutAndDescription) {
    const Parsed& row = GetParam();
    auto shortcut = parse_accelerator(row.text);
    // Ends the test on failure, because the lines below dereference the result. The streamed error
    // is evaluated only when the check fails, so error() is not called on a parsed shortcut.
    ASSERT_TRUE(shortcut) << shortcut.error().message;
    EXPECT_EQ(shortcut->modifiers, row.modifiers);
    EXPECT_EQ(shortcut->key, row.key);
    EXPECT_EQ(describe(*shortcut), row.described);
}

// Descriptions list modifiers as Control, Shift, Alt, Super whatever order was typed. "Ctrl+f"
// beside "Ctrl+F24" pins down that a lone f is the letter key and not an unfinished function key.
INSTANTIATE_TEST_SUITE_P(
    Accelerators, ParsesTo,
    ::testing::Values(
        // The program's two shortcuts, in every spelling of case.
        Parsed{"CommandOrControl+Shift+A", ControlShift, Key::A, "Control+Shift+A"},
        Parsed{"CommandOrControl+Shift+Q", ControlShift, Key::Q, "Control+Shift+Q"},
        Parsed{"commandorcontrol+shift+a", ControlShift, Key::A, "Control+Shift+A"},
        Parsed{"COMMANDORCONTROL+SHIFT+Q", ControlShift, Key::Q, "Control+Shift+Q"},
        Parsed{"cOmMaNdOrCoNtRoL+sHiFt+q", ControlShift, Key::Q, "Control+Shift+Q"},
        // Aliases and modifier order.
        Parsed{"Ctrl+Shift+Q", ControlShift, Key::Q, "Control+Shift+Q"},
        Parsed{"Control+Shift+Q", ControlShift, Key::Q, "Control+Shift+Q"},
        Parsed{"CmdOrCtrl+Shift+Q", ControlShift, Key::Q, "Control+Shift+Q"},
        Parsed{"Shift+Ctrl+Q", ControlShift, Key::Q, "Control+Shift+Q"},
        Parsed{"Option+F4", {Modifier::Alt}, Key::F4, "Alt+F4"},
        Parsed{"alt+f4", {Modifier::Alt}, Key::F4, "Alt+F4"},
        Parsed{"Meta+1", {Modifier::Super}, Key::Digit1, "Super+1"},
        Parsed{"Cmd+0", {Modifier::Super}, Key::Digit0, "Super+0"},
        Parsed{"Command+9", {Modifier::Super}, Key::Digit9, "Super+9"},
        Parsed{"Super+Alt+Shift+Control+z", {Modifier::Control, Modifier::Shift, Modifier::Alt, Modifier::Super},
               Key::Z, "Control+Shift+Alt+Super+Z"},
        // Keys without modifiers, F-keys at both ends, named keys and their aliases.
        Parsed{"A", {}, Key::A, "A"},
        Parsed{"F1", {}, Key::F1, "F1"},
        Parsed{"f10", {}, Key::F10, "F10"},
        Parsed{"Ctrl+f", {Modifier::Control}, Key::F, "Control+F"},
        Parsed{"Ctrl+F24", {Modifier::Control}, Key::F24, "Control+F24"},
        Parsed{"Ctrl+Space", {Modifier::Control}, Key::Space, "Control+Space"},
        Parsed{"Ctrl+Return", {Modifier::Control}, Key::Enter, "Control+Enter"},
        Parsed{"esc", {}, Key::Escape, "Escape"},
        Parsed{"Shift+ArrowUp", {Modifier::Shift}, Key::Up, "Shift+Up"},
        Parsed{"Alt+ARROWRIGHT", {Modifier::Alt}, Key::Right, "Alt+Right"},
        Parsed{"Ctrl+PageDown", {Modifier::Control}, Key::PageDown, "Control+PageDown"},
        Parsed{"Ctrl+Plus", {Modifier::Control}, Key::Plus, "Control+Plus"},
        Parsed{"Ctrl+backquote", {Modifier::Control}, Key::Backquote, "Control+Backquote"}));

// The trigger a desktop portal is offered: xkbcommon's modifier names in a
// fixed order and the key's symbol, the unshifted one for letters.
TEST(ShortcutTrigger, UsesModifierAndKeySymbolNames) {
    // Unlike describe, the trigger writes Control as CTRL and Super as LOGO and puts letters in
    // lower case, so "Super+Alt+Shift+Control+z" becomes "CTRL+SHIFT+ALT+LOGO+z". Digits and
    // function keys keep their names.
    const std::pair<const char*, const char*> cases[] = {
        {"CommandOrControl+Shift+A", "CTRL+SHIFT+a"},
        {"CommandOrControl+Shift+Q", "CTRL+SHIFT+q"},
        {"Super+Alt+Shift+Control+z", "CTRL+SHIFT+ALT+LOGO+z"},
        {"Alt+F12", "ALT+F12"},
        {"Ctrl+7", "CTRL+7"},
        {"Ctrl+Space", "CTRL+space"},
        {"Shift+Enter", "SHIFT+Return"},
        {"Ctrl+Backspace", "CTRL+BackSpace"},
        {"Ctrl+PageUp", "CTRL+Page_Up"},
        {"Ctrl+Quote", "CTRL+apostrophe"},
        {"Ctrl+Backquote", "CTRL+grave"},
        {"Ctrl+BracketLeft", "CTRL+bracketleft"},
        {"Escape", "Escape"},
    };
    for (const auto& [accelerator, trigger] : cases) {
        auto shortcut = parse_accelerator(accelerator);
        ASSERT_TRUE(shortcut) << accelerator;
        EXPECT_EQ(shortcut_trigger(*shortcut), trigger) << accelerator;
    }
}

struct Refused {
    // A std::string rather than a literal pointer, so that a row can carry a NUL: built with
    // length 7, "Ctrl+\0A" keeps all seven bytes instead of ending after "Ctrl+".
    std::string text;
    std::string reason;  // a part of the message that says what is wrong
};

// Prints the size and not the text, since rows run up to 100000 bytes and some hold control bytes.
void PrintTo(const Refused& row, std::ostream* out) {
    *out << "text of " << row.text.size() << " bytes, expecting \"" << row.reason << '"';
}

class IsRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(IsRefused, WithAMessageThatNamesTheTextAndTheFault) {
    const Refused& row = GetParam();
    auto shortcut = parse_accelerator(row.text);
    ASSERT_FALSE(shortcut) << "parsed into " << describe(*shortcut);
    const std::string& message = shortcut.error().message;
    EXPECT_THAT(message, StartsWith("invalid accelerator \""));
    EXPECT_THAT(message, HasSubstr(row.reason));
    // Whatever came in, the message is short, printable ASCII.
    EXPECT_LT(message.size(), 400u);
    // Works whether char is signed or not: byte 0xc3 is either negative and below 0x20, or 195 and
    // above 0x7e. The cast through unsigned char makes the failure text say 195 rather than -61.
    for (char c : message) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(static_cast<unsigned char>(c));
}

// 10000 times the five bytes of "Ctrl+" and one "A" make 50001 bytes, the count its row expects in
// the message. The reason given there is the repeated modifier, not the length.
const std::string LongModifierChain = [] {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "Ctrl+";
    return text + "A";
}();

// Tokens are counted from 1, so "Shift+" has an empty token 2. Spaces are not trimmed, and
// function keys run from F1 to F24 without leading zeros. Aliases count as the same modifier:
// "CmdOrCtrl+control+A" gives Control twice.
INSTANTIATE_TEST_SUITE_P(
    Malformed, IsRefused,
    ::testing::Values(
        Refused{"", "it is empty"},
        Refused{"+", "token 1 is empty"},
        Refused{"Shift+", "token 2 is empty"},
        Refused{"Ctrl++A", "token 2 is empty (the \"+\" key is written \"Plus\")"},
        Refused{"Ctrl+Shift", "it names no key"},
        Refused{"A+Shift", "modifier \"Shift\" comes after the key"},
        Refused{"Ctrl+A+B", "more than one key (\"B\" after A)"},
        Refused{"Ctrl+Ctrl+A", "modifier Control is given twice"},
        Refused{"CmdOrCtrl+control+A", "modifier Control is given twice"},
        Refused{"Hyper+A", "token 1 \"Hyper\" is neither a modifier nor a key"},
        Refused{"Ctrl+ A", "token 2 \" A\" is neither"},
        Refused{"Ctrl+Shift+A ", "token 3 \"A \" is neither"},
        Refused{"Ctrl+AB", "\"AB\" is neither"},
        Refused{"F0", "\"F0\" is neither"},
        Refused{"F25", "\"F25\" is neither"},
        Refused{"F01", "\"F01\" is neither"},
        Refused{"F1a", "\"F1a\" is neither"},
        Refused{"Ctrl+F1F", "\"F1F\" is neither"}));

// Texts no one would write by hand: control bytes, other scripts, sheer length.
// Bytes outside printable ASCII appear escaped, quotes and backslashes too.
INSTANTIATE_TEST_SUITE_P(
    Hostile, IsRefused,
    ::testing::Values(
        Refused{std::string("Ctrl+\0A", 7), "token 2 \"\\x00A\" is neither"},
        Refused{std::string("Ctrl+A\0", 7), "token 2 \"A\\x00\" is neither"},
        Refused{"Ctrl+\xc3\x84", "token 2 \"\\xc3\\x84\" is neither"},                // Latin capital A with diaeresis
        Refused{"Ctrl+\xef\xbd\x81", "\"\\xef\\xbd\\x81\" is neither"},               // fullwidth a
        Refused{"Ctrl+Shift+\xea\xb0\x80", "\"\\xea\\xb0\\x80\" is neither"},         // Hangul syllable ga
        Refused{"Ctrl+\"A\\", "\"\\\"A\\\\\" is neither"},
        Refused{"Ctrl+\n", "\"\\x0a\" is neither"},
        Refused{LongModifierChain, "(50001 bytes, cut short): modifier Control is given twice"},
        Refused{std::string(100000, 'A'), "(100000 bytes, cut short) is neither"},
        Refused{std::string(100000, '+'), "token 1 is empty"}));

TEST(Accelerator, EveryKeyAndModifierSetSurvivesDescribeAndParse) {
    std::vector<Key> keys;
    // The casts here and for the digits rely on these keys having the value of their ASCII
    // character, upper case for letters.
    for (char c = 'A'; c <= 'Z'; ++c) keys.push_back(static_cast<Key>(c));
    for (char c = '0'; c <= '9'; ++c) keys.push_back(static_cast<Key>(c));
    for (auto code = std::to_underlying(Key::F1); code <= std::to_underlying(Key::F24); ++code)
        keys.push_back(static_cast<Key>(code));
    // Walks the named keys by value, so they have to be contiguous from Space to Backquote; a key
    // added outside that range is not covered until the bounds move.
    for (auto code = std::to_underlying(Key::Space); code <= std::to_underlying(Key::Backquote); ++code)
        keys.push_back(static_cast<Key>(code));

    const std::vector<Modifier> all{Modifier::Control, Modifier::Shift, Modifier::Alt, Modifier::Super};
    for (Key key : keys) {
        // Four modifiers give 2^4 = 16 subsets, 0 being the bare key. Subset 5 is binary 0101 and
        // adds Control and Alt. A fifth modifier would need 32.
        for (unsigned subset = 0; subset < 16; ++subset) {
            // The modifiers are left to their default, which has to be the empty set for the bits
            // below to decide alone.
            Shortcut shortcut{.key = key};
            for (std::size_t bit = 0; bit < all.size(); ++bit)
                if (subset & (1u << bit)) shortcut.modifiers.add(all[bit]);
            const std::string text = describe(shortcut);
            auto parsed = parse_accelerator(text);
            ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
            EXPECT_EQ(*parsed, shortcut) << text;
        }
    }
}

TEST(Accelerator, ShortcutsAreEqualOnlyWithTheExactModifierSetAndKey) {
    // Uses EXPECT because ASSERT returns without a value, which a lambda returning a Shortcut
    // cannot do. After a failed parse the recorded failure stands and the test goes on with a
    // default Shortcut.
    auto parsed = [](std::string_view text) {
        auto shortcut = parse_accelerator(text);
        EXPECT_TRUE(shortcut) << text;
        return shortcut.value_or(Shortcut{});
    };
    const Shortcut control_shift_a = parsed("Ctrl+Shift+A");

    // The extra parentheses keep the preprocessor from splitting the braced list into two macro
    // arguments at its comma.
    EXPECT_EQ(control_shift_a, (Shortcut{ControlShift, Key::A}));
    EXPECT_EQ(control_shift_a, parsed("shift+commandorcontrol+a"));
    EXPECT_EQ((ModifierSet{Modifier::Shift, Modifier::Control}), ControlShift);

    // One modifier too many has to count as different, just like one too few or a swapped one; a
    // check that the wanted modifiers are merely present would pass here wrongly.
    EXPECT_NE(parsed("Ctrl+Alt+Shift+A"), control_shift_a);
    EXPECT_NE((ModifierSet{Modifier::Control, Modifier::Shift, Modifier::Alt}), ControlShift);
    EXPECT_NE(parsed("Ctrl+A"), control_shift_a);
    EXPECT_NE(parsed("Ctrl+Shift+Super+A"), control_shift_a);
    EXPECT_NE(parsed("Ctrl+Shift+Q"), control_shift_a);
    EXPECT_NE(parsed("Alt+Shift+A"), control_shift_a);
}

}  // namespace
}  // namespace selvaro::shell

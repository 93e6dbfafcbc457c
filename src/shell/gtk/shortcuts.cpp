#include "shell/gtk/shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
// Xlib's Status macro would shadow the shell's Status type.
#undef Status

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace selvaro::shell::gtk {
namespace {

KeySym keysym_of(Key key) {
    const std::string name = keysym_name(key);
    return name.empty() ? NoSymbol : XStringToKeysym(name.c_str());
}

// The modifier bits of the keyboard in a core event's state (Shift, Lock,
// Control, Mod1..Mod5); pointer buttons and the XKB group lie above them.
constexpr unsigned KeyboardModifierBits = 0xff;

// Which of Mod1..Mod5 the server has put the given keys on, as a mask; 0 when
// none of them is a modifier on this keyboard.
unsigned modifier_mask_of(Display* display, const XModifierKeymap* map, std::initializer_list<KeySym> keysyms) {
    for (int index = Mod1MapIndex; index <= Mod5MapIndex; ++index) {
        for (int slot = 0; slot < map->max_keypermod; ++slot) {
            const KeyCode keycode = map->modifiermap[index * map->max_keypermod + slot];
            if (keycode == 0) continue;
            for (unsigned level = 0; level < 2; ++level) {
                const KeySym keysym = XkbKeycodeToKeysym(display, keycode, 0, level);
                for (KeySym wanted : keysyms)
                    if (keysym == wanted) return 1u << index;
            }
        }
    }
    return 0;
}

struct ModifierMasks {
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
    unsigned num_lock = 0;
};

ModifierMasks read_modifier_masks(Display* display) {
    ModifierMasks masks;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return masks;
    if (unsigned alt = modifier_mask_of(display, map, {XK_Alt_L, XK_Alt_R})) masks.alt = alt;
    if (unsigned super = modifier_mask_of(display, map, {XK_Super_L, XK_Super_R})) masks.super = super;
    masks.num_lock = modifier_mask_of(display, map, {XK_Num_Lock});
    XFreeModifiermap(map);
    return masks;
}

std::string x_error_text(Display* display, int code) {
    std::array<char, 256> text{};
    XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
    return std::string(text.data()) + " (X error " + std::to_string(code) + ")";
}

class X11ShortcutGrab final : public ShortcutGrab {
public:
    X11ShortcutGrab(GdkDisplay* display, KeyReporter report)
        : display_(display),
          xdisplay_(gdk_x11_display_get_xdisplay(display)),
          root_window_(gdk_screen_get_root_window(gdk_display_get_default_screen(display))),
          root_(gdk_x11_window_get_xid(root_window_)),
          masks_(read_modifier_masks(xdisplay_)),
          report_(std::move(report)) {
        int event_base = 0, error_base = 0;
        if (!XQueryExtension(xdisplay_, "XInputExtension", &input_extension_, &event_base, &error_base))
            input_extension_ = -1;
    }

    X11ShortcutGrab(const X11ShortcutGrab&) = delete;
    X11ShortcutGrab& operator=(const X11ShortcutGrab&) = delete;

    ~X11ShortcutGrab() override {
        free_keyboard();
        if (filtering_) gdk_window_remove_filter(root_window_, &X11ShortcutGrab::filter, this);
        gdk_x11_display_error_trap_push(display_);
        for (const auto& grab : grabs_)
            for (unsigned locks : lock_variants()) XUngrabKey(xdisplay_, grab.keycode, grab.modifiers | locks, root_);
        gdk_x11_display_error_trap_pop_ignored(display_);
        XFlush(xdisplay_);
    }

    // Grabs each shortcut in turn; on a refusal the destructor releases what was grabbed.
    Status grab_all(const std::vector<ShortcutBinding>& shortcuts) {
        for (const auto& binding : shortcuts) {
            const Shortcut& shortcut = binding.keys;
            const KeySym keysym = keysym_of(shortcut.key);
            const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay_, keysym);
            if (keycode == 0) return fail("no key on this keyboard for the shortcut " + describe(shortcut));

            grabs_.push_back({keycode, modifier_bits(shortcut.modifiers)});
            const Grab& grab = grabs_.back();
            gdk_x11_display_error_trap_push(display_);
            for (unsigned locks : lock_variants())
                // The keyboard freezes at each press, until the report says where the next keys go.
                XGrabKey(xdisplay_, grab.keycode, grab.modifiers | locks, root_, False, GrabModeAsync, GrabModeSync);
            // Pops after a round trip, so the server has answered every grab.
            const int error = gdk_x11_display_error_trap_pop(display_);
            if (error == BadAccess) return fail("HotKey already registered: " + describe(shortcut));
            if (error != 0)
                return fail("cannot grab the shortcut " + describe(shortcut) + ": " + x_error_text(xdisplay_, error));
        }

        // Held keys repeat as presses alone, without a release in between.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(xdisplay_, True, &supported);
        detectable_repeat_ = supported;

        gdk_window_add_filter(root_window_, &X11ShortcutGrab::filter, this);
        filtering_ = true;
        return {};
    }

private:
    struct Grab {
        KeyCode keycode;
        unsigned modifiers;
    };

    unsigned modifier_bits(const ModifierSet& set) const {
        unsigned bits = 0;
        if (set.contains(Modifier::Control)) bits |= ControlMask;
        if (set.contains(Modifier::Shift)) bits |= ShiftMask;
        if (set.contains(Modifier::Alt)) bits |= masks_.alt;
        if (set.contains(Modifier::Super)) bits |= masks_.super;
        return bits;
    }

    // A grab names the exact modifier state, so each combination of the lock
    // keys needs one of its own.
    std::array<unsigned, 4> lock_variants() const {
        return {0u, LockMask, masks_.num_lock, LockMask | masks_.num_lock};
    }

    // Without detectable auto-repeat the server sends a release immediately
    // followed by a press with the same time for every repeat.
    bool is_repeat_release(const XKeyEvent& release) const {
        if (detectable_repeat_ || XEventsQueued(xdisplay_, QueuedAfterReading) == 0) return false;
        XEvent next;
        XPeekEvent(xdisplay_, &next);
        return next.type == KeyPress && next.xkey.keycode == release.keycode && next.xkey.time == release.time;
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11ShortcutGrab*>(data);
        const auto* event = static_cast<const XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
        return self->on_key(event->xkey) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }

    // True when the event is a grabbed key's, repeats and unmatched states included.
    bool on_key(const XKeyEvent& key) {
        const unsigned locks = LockMask | masks_.num_lock;
        const unsigned held = key.state & KeyboardModifierBits & ~locks;
        if (std::ranges::none_of(grabs_, [&](const Grab& grab) { return grab.keycode == key.keycode; }))
            return false;
        const bool press = key.type == KeyPress;
        // Without detectable auto-repeat a held key sends a release and a press per repeat.
        const bool repeat = !press && is_repeat_release(key);
        if (repeat) return true;

        // Copied: the report may end the program's grab, and with it this object.
        const KeyReporter report = report_;
        const std::vector<Grab> grabs = grabs_;
        auto keyboard = KeyboardAfterReport::Free;
        for (std::size_t index = 0; index < grabs.size(); ++index) {
            if (grabs[index].keycode != key.keycode) continue;
            // A press counts with exactly its modifiers; a release whatever is
            // still held, as the modifiers may have been let go first.
            if (press && grabs[index].modifiers != held) continue;
            if (report(index, press ? KeyReport::Down : KeyReport::Up) == KeyboardAfterReport::HoldUntilFocused)
                keyboard = KeyboardAfterReport::HoldUntilFocused;
        }
        if (press && keyboard == KeyboardAfterReport::HoldUntilFocused)
            hold_keyboard();
        else if (press && !holding_keyboard_)
            free_keyboard();
        return true;
    }

    // The press froze the keyboard: the server keeps what is typed next until
    // one of the program's windows has the focus, then lets it go there.
    void hold_keyboard() {
        if (holding_keyboard_) return;
        holding_keyboard_ = true;
        gdk_window_add_filter(nullptr, &X11ShortcutGrab::watch_focus, this);
        hold_timer_ = g_timeout_add(static_cast<guint>(KeyboardHoldBound.count()), on_hold_bound, this);
    }

    void free_keyboard() {
        if (holding_keyboard_) {
            gdk_window_remove_filter(nullptr, &X11ShortcutGrab::watch_focus, this);
            if (hold_timer_) g_source_remove(hold_timer_);
            hold_timer_ = 0;
            holding_keyboard_ = false;
        }
        XAllowEvents(xdisplay_, AsyncKeyboard, CurrentTime);
        XFlush(xdisplay_);
    }

    // GDK takes focus changes from the input extension when the server has it, else from the core protocol.
    bool is_focus_in(const XEvent& event) const {
        if (event.type == FocusIn) return event.xfocus.detail != NotifyPointer && event.xfocus.mode != NotifyUngrab;
        if (event.type != GenericEvent || event.xcookie.extension != input_extension_ ||
            event.xcookie.evtype != XI_FocusIn || !event.xcookie.data)
            return false;
        const auto* focus = static_cast<const XIFocusInEvent*>(event.xcookie.data);
        return focus->detail != XINotifyPointer && focus->mode != XINotifyUngrab;
    }

    static GdkFilterReturn watch_focus(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11ShortcutGrab*>(data);
        if (self->is_focus_in(*static_cast<const XEvent*>(native))) self->free_keyboard();
        return GDK_FILTER_CONTINUE;
    }

    static gboolean on_hold_bound(gpointer data) {
        auto* self = static_cast<X11ShortcutGrab*>(data);
        self->hold_timer_ = 0;
        self->free_keyboard();
        return G_SOURCE_REMOVE;
    }

    GdkDisplay* display_;
    Display* xdisplay_;
    GdkWindow* root_window_;
    ::Window root_;
    ModifierMasks masks_;
    KeyReporter report_;
    std::vector<Grab> grabs_;
    bool detectable_repeat_ = false;
    bool filtering_ = false;
    int input_extension_ = -1;  // the input extension's major opcode
    bool holding_keyboard_ = false;
    guint hold_timer_ = 0;
};

}  // namespace

Result<std::unique_ptr<ShortcutGrab>> grab_x11_shortcuts(const std::vector<ShortcutBinding>& shortcuts,
                                                         KeyReporter report) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return fail("global shortcuts need an X11 display, and GDK has none open");
    auto grab = std::make_unique<X11ShortcutGrab>(display, std::move(report));
    SELVARO_TRY(grab->grab_all(shortcuts));
    return grab;
}

}  // namespace selvaro::shell::gtk

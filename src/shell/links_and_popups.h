#pragma once

// What becomes of a click on a link and of a page's request for a new
// window: the same rule on every platform. It is decided from what the web
// view reports (the user's gesture, the button, the keys held), never from
// what the page says.

#include <optional>
#include <string>
#include <string_view>

#include "selvaro/shell.h"
#include "shell/window_place.h"

namespace selvaro::shell {

struct KeysHeld {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
};

// The size a page asked for its pop-up (window.open's third argument), in
// logical pixels; what it left out is unset. Where it asked to go is not
// taken: a pop-up opens over its opener.
struct PopupFeatures {
    std::optional<int> width, height;
};

// A navigation or a new browsing context, as the web view reports it.
struct NavigationRequest {
    enum class Kind {
        LinkClick,        // a link followed in its own frame
        LinkNewWindow,    // a link meant for a new browsing context (target "_blank")
        ScriptNewWindow,  // window.open, or a form for a new window
        Other,            // a reload, a form, the page's own location change, ...
    };
    Kind kind = Kind::Other;
    std::string address;
    bool user_gesture = false;  // the engine's report: a real click or key, not the page's own event
    std::optional<MouseButton> button;  // none for a key (Enter on a focused link)
    KeysHeld keys;
};

enum class NavigationOutcome {
    Proceed,                 // the engine goes on as usual
    OpenWithDefaultHandler,  // the desktop's browser, mail or telephony program; the window keeps its page
    OpenPopup,               // a window of the program, related to its opener
    Refuse,                  // nothing opens and the window keeps its page
};

// A user's click on a link for a new browsing context (target "_blank", or
// Ctrl or Shift held, with the left button or Enter, neither Alt nor Meta) to
// an http, https, mailto or tel address opens it with the desktop's default
// handler, when `links_open_outside`; otherwise nothing opens. Other clicks
// on ordinary links are the page's. A page's request for a new window opens
// a pop-up when the user's click made it (mail and telephone addresses go to
// their handlers); nothing without one.
NavigationOutcome outcome_for(const NavigationRequest& request, bool links_open_outside);

// Whether the address is one the desktop's handlers open: http, https, mailto or tel.
bool opens_outside(std::string_view address);

// The size of a pop-up whose page asked for none, in logical pixels.
inline constexpr int PopupDefaultWidth = 800, PopupDefaultHeight = 640;

// Where a pop-up opens, in the desktop's units: at the size its page asked
// for, else the default size, cut down to the work area of the monitor its
// opener is on (else the pointer's), centred over the opener's place and
// kept within that work area. Beside the other rules of places, in window_place.cpp.
Rect popup_place(const Rect& opener, const PopupFeatures& features, const Screen& screen);

}  // namespace selvaro::shell

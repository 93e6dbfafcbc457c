#pragma once

// Which input method module the program's windows use. The windows are X11
// windows on every session, on XWayland under a Wayland compositor, since the
// shortcuts, keeping above and placement need X11. A session set up for
// Wayland programs may name a module that only talks to a Wayland compositor
// (its text-input protocol), which no X11 window can use: typing would then
// reach the page raw, the price of the working shortcuts. Such a setting
// gives way to the X11 route of the input method the session runs, as its
// XMODIFIERS names it, so that shortcuts and typing both work.

#include <optional>
#include <string>
#include <string_view>

namespace selvaro::shell {

struct InputMethodModuleChoice {
    // The module to use in place of the session's; empty: none named, and
    // the toolkit picks its own from the desktop's settings and the language.
    std::string module;
};

// `named`: the session's GTK_IM_MODULE (empty when not set); `xmodifiers`:
// its XMODIFIERS. Nothing when the session's setting serves X11 windows.
std::optional<InputMethodModuleChoice> input_method_module_for_x11(std::string_view named,
                                                                    std::string_view xmodifiers);

}  // namespace selvaro::shell

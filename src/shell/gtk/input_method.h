#pragma once

// The input method of a web view: the toolkit's (an ibus or fcitx module, or
// GTK's simple one, as GTK_IM_MODULE and the desktop choose) behind the
// engine's input method interface. Through it the window learns when typing
// reaches the input method of a text field of its page, and a composition the
// web view ends is put into the page once (shell/composition.h).

#include <functional>

#include <webkit2/webkit2.h>

namespace selvaro::shell::gtk {

// Gives the web view its input method; call before the web view is realised.
void attach_input_method(WebKitWebView* web_view);

struct InputMethodReports {
    // The input method starts listening to a text field of the page: the page
    // has put the focus there and the web view has the keyboard focus.
    std::function<void()> focused;
    // The input method answered a key it had taken to answer later: it shows
    // what it composes now. One it passes back, or sends in its place, comes
    // to the window as a key event instead.
    std::function<void()> answered;
};

// Reports from the web view's input method from now on; empty ones stop them.
void set_input_method_reports(WebKitWebView* web_view, InputMethodReports reports);

// The web view's page is gone with its content process: what was being
// composed for it ends there, and the input method starts afresh.
void input_method_page_gone(WebKitWebView* web_view);

// Runs `deliver`, which gives one key event to the web view. True when its
// input method has done with the key by the time `deliver` returns (or never
// saw it); false when its answer comes later.
bool input_method_done_with_key(WebKitWebView* web_view, const std::function<void()>& deliver);

}  // namespace selvaro::shell::gtk

#pragma once

// The sign-in a proxy asks for (HTTP 407): a small dialog over the window
// whose page is loading, naming the proxy, with the user name and password.
// What is typed goes to the engine for this session only: never stored, never
// logged. Sign-ins to the service itself are left to the engine.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "selvaro/context.h"

namespace selvaro::shell::gtk {

// Asks for `request` (a proxy's) over `parent` and answers it with what the
// user typed, or cancels it and calls `cancelled` when the user cancels;
// `retry` says that the last sign-in typed was refused. The dialog goes with
// its window, or when the engine drops the request; the request is then
// cancelled, and `cancelled` not called.
void ask_for_proxy_sign_in(GtkWindow* parent, WebKitAuthenticationRequest* request, bool retry,
                           const UserTexts::ProxySignIn& texts, std::function<void()> cancelled);

}  // namespace selvaro::shell::gtk

#pragma once

// The script bridge of the GTK backend: how the pages of a web view call the
// shell through window.__selvaroBridge.invoke(command, args, options).
//
// Each web view gets, in its top frame only and when each document starts:
//   1. in a script world of its own, the relay (bridge_relay.js), the only
//      script that can reach the native message handler;
//   2. in the page's world, the bridge script (bridge.js), which defines
//      window.__selvaroBridge and nothing else, then the shell's page scripts
//      in the order given.
// The bridge and the relay talk through DOM events that carry JSON text, so
// the page sees neither the native handler nor anything of the relay.
//
// Who called is decided here, never taken from the page:
//   - window and web view label: the label of the window the web view belongs to;
//   - origin: local only when both the web view's address and the address of
//     the document the call came from (read by the relay, which the page cannot
//     reach) are of the own origin; otherwise remote, with the web view's
//     address. A page that is being navigated away can thus never borrow the
//     rights of the page that replaces it, nor the other way round.
//   - frames: sub-frames get none of the scripts, and a call that the relay
//     reports from a frame other than the top frame is refused, so a frame of
//     another origin inside a local page has no way to call.
// Arguments are JSON, or raw bytes when the page passes an ArrayBuffer or a
// typed array. Every call is answered exactly once, on the event-loop thread.

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/platform.h"

namespace selvaro::shell::gtk {

// A new web view (a floating reference, like webkit_web_view_new) of the
// context whose every page gets the bridge; its calls go to bridge.on_call with
// label as window and web view label.
Result<WebKitWebView*> new_bridged_web_view(WebKitWebContext* context, const std::string& label,
                                            const PageBridge& bridge);

// The bridge's scripts, compiled in from bridge.js and bridge_relay.js.
extern const std::string_view BridgeScript;
extern const std::string_view BridgeRelayScript;

}  // namespace selvaro::shell::gtk

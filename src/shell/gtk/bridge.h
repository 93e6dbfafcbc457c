#pragma once

// The script bridge's transport on Linux (the rules are in shell/page_bridge.h).
//
// Each web view gets, in its top frame only and when each document starts:
//   1. in a script world of its own, the relay (bridge_relay.js), the only
//      script that can reach the native message handler; it reports with each
//      call the address of its document and whether that is the top frame;
//   2. in the page's world, the bridge's page script over DOM events to the
//      relay (bridge_channel.js), then the shell's page scripts in order.
// The page thus sees neither the native handler nor anything of the relay,
// and a sub-frame gets none of the scripts.

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/platform.h"

namespace selvaro::shell::gtk {

// A new web view (a floating reference, like webkit_web_view_new) of the
// context whose every page gets the bridge; its messages go to
// bridge.on_message with label as the window's label. With a related view
// (of the same context), its pages share that view's web content process.
Result<WebKitWebView*> new_bridged_web_view(WebKitWebContext* context, WebKitWebView* related_view,
                                            const std::string& label, const PageBridge& bridge);

// The transport's scripts, compiled in from bridge_channel.js and bridge_relay.js.
extern const std::string_view BridgeChannelScript;
extern const std::string_view BridgeRelayScript;

}  // namespace selvaro::shell::gtk

#pragma once

// The script bridge's transport on Windows (the rules are in shell/page_bridge.h).
//
// The bridge's page script, over the web view's message channel
// (bridge_channel.js), runs in every new document before the page's own
// scripts. Each message it posts is handed to the shell with the address of
// the document that posted it, as the web view reports it; answers go back to
// the top-level document as JSON. The web view reports here only the
// top-level document's messages (a frame's go to events of the frame, which
// the shell does not listen to).

#include <memory>
#include <string>
#include <string_view>

#include "shell/platform.h"
#include "shell/win32/webview2_api.h"

namespace selvaro::shell::win32 {

// The bridge's channel script, compiled in from bridge_channel.js.
extern const std::string_view BridgeChannelScript;

struct BridgeLink;

// Keeps the bridge of one web view connected; once it is gone, answers given
// later are dropped.
class BridgeConnection {
public:
    // Hands every message posted in web_view to on_message, with label as the
    // window's label. web_view must outlive the connection.
    static Result<BridgeConnection> connect(ICoreWebView2* web_view, std::string label,
                                            PageBridge::MessageHandler on_message);

private:
    explicit BridgeConnection(std::shared_ptr<BridgeLink> link) : link_(std::move(link)) {}
    std::shared_ptr<BridgeLink> link_;
};

}  // namespace selvaro::shell::win32

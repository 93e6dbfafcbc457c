#pragma once

// The script bridge of the Windows backend: how the pages of a web view call
// the shell through window.__selvaroBridge.invoke(command, args, options).
//
// bridge.js runs in every new document before the page's own scripts; it
// defines window.__selvaroBridge, takes the web view's message channel for
// itself and posts each call as JSON text: {"token", "id", "command", and
// "args" (JSON) or "bytes" (base64)}. The answer goes back to the top-level
// document as {"token", "id", "ok", "value"}.
//
// Who called is decided here, never taken from the message:
//   - window and web view label: the label of the window the web view belongs to;
//   - origin: local only when both the address of the document that posted the
//     message (as the web view reports it with the message) and the web view's
//     own address are of the own origin; otherwise remote, with the document's
//     address. A page that is being navigated away can thus never borrow the
//     rights of the page that replaces it, nor the other way round.
//   - frames: the web view reports only the top-level document's messages
//     here (a frame's go to events of the frame, which the shell does not
//     listen to), and bridge.js refuses every call in a frame itself.
// Every call that carries a token and an id is answered exactly once, on the
// event-loop thread, as long as the connection lives.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/platform.h"
#include "shell/win32/loop.h"
#include "shell/win32/webview2_api.h"

namespace selvaro::shell::win32 {

// The bridge's page script, compiled in from bridge.js.
extern const std::string_view BridgeScript;

struct BridgeLink;

// Keeps the bridge of one web view connected; once it is gone, answers given
// later are dropped.
class BridgeConnection {
public:
    // Hands every call posted in web_view to on_call, with label as window and
    // web view label; answers are sent through to_loop. web_view must outlive
    // the connection.
    static Result<BridgeConnection> connect(ICoreWebView2* web_view, std::string label,
                                            std::function<void(PageCall&)> on_call, LoopRunner to_loop);

private:
    explicit BridgeConnection(std::shared_ptr<BridgeLink> link) : link_(std::move(link)) {}
    std::shared_ptr<BridgeLink> link_;
};

}  // namespace selvaro::shell::win32

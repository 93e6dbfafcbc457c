#pragma once

// The script bridge, the same on every platform: how pages call the shell
// through window.__selvaroBridge.invoke(command, args, options).
//
// The page script (scripts/bridge.js) posts each call as JSON text over the
// platform's channel:
//   {"token": the document's token, "id": the call's integer id,
//    "command": the name, and "args" (any JSON) or "bytes" (standard base64)}
// and takes each answer as {"token", "id", "ok", "value"}.
//
// Who called is decided here from what the web view reports with the message,
// never from the message:
//   - window and web view label: the label of the window the web view belongs to;
//   - origin: local only when both the address of the document that posted the
//     message and the web view's own address are of the own origin; otherwise
//     remote, with the document's address. A page that is being navigated away
//     can thus never borrow the rights of the page that replaces it, nor the
//     other way round;
//   - frames: only the top frame's calls are served.
// Every message with a token and an id is answered exactly once, on the
// event-loop thread, whichever thread answers the call; one without them has
// nowhere to be answered and is dropped.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/own_origin.h"
#include "selvaro/page_call.h"

namespace selvaro::shell {

// What the web view, not the page, says about a message.
struct MessageSource {
    std::string document_url;  // the document that posted it; empty when the web view cannot say
    std::string web_view_url;  // the web view's own address when the message arrived
    bool top_frame = false;
    std::string label;  // the label of the web view's window, which is also the web view's
};

// Hands one answer text to the page of the web view the message came from.
using AnswerSender = std::function<void(std::string answer)>;
// Runs a task on the event-loop thread: at once when called there, queued otherwise.
using LoopPoster = std::function<void(std::function<void()>)>;

// Where an answer goes: the document's token and the call's id.
struct AnswerAddress {
    std::string token;
    std::int64_t id = 0;

    bool operator==(const AnswerAddress&) const = default;
};

struct BridgeCall {
    std::string command;
    std::variant<Json, RawBody> arguments;
};

struct BridgeEnvelope {
    AnswerAddress address;
    std::optional<BridgeCall> call;  // nothing when the call itself is malformed
};

// Nothing when the text has no token and id to answer to.
std::optional<BridgeEnvelope> decode_envelope(std::string_view text);
std::string encode_answer(const AnswerAddress& address, bool ok, const Json& value);
// Standard base64 with padding, as btoa writes it; nothing for anything else.
std::optional<RawBody> decode_base64(std::string_view text);
PageOrigin caller_origin(const OwnOrigin& own_origin, const MessageSource& source);

// The page script of the bridge around the platform's channel script, a
// function expression that returns {post(text), listen(receive)}, or null
// when the page has no way to the shell.
std::string bridge_page_script(std::string_view channel_script);
// scripts/bridge.js, compiled in.
extern const std::string_view BridgeScript;

class PageBridgeCore {
public:
    // Calls go to on_call on the event-loop thread; answers go out through to_loop.
    PageBridgeCore(OwnOrigin own_origin, std::function<void(PageCall&)> on_call, LoopPoster to_loop)
        : own_origin_(own_origin), on_call_(std::move(on_call)), to_loop_(std::move(to_loop)) {}

    // A message as the page posted it; event-loop thread. Its answer goes to send.
    void receive(std::string_view message, const MessageSource& source, AnswerSender send) const noexcept;

private:
    OwnOrigin own_origin_;
    std::function<void(PageCall&)> on_call_;
    LoopPoster to_loop_;
};

}  // namespace selvaro::shell

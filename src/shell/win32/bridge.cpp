#include "shell/win32/bridge.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "shell/page_router.h"
#include "shell/win32/com.h"
#include "shell/win32/own_origin.h"
#include "shell/win32/text.h"

namespace selvaro::shell::win32 {

struct BridgeLink {
    ICoreWebView2* web_view;
    std::string label;
    std::function<void(PageCall&)> on_call;
    LoopRunner to_loop;
};

namespace {

// Where an answer goes: the document's token and the call's id.
struct Address {
    std::string token;
    std::int64_t id = 0;
};

struct Call {
    std::string command;
    std::variant<Json, RawBody> arguments;
};

struct Message {
    Address address;
    std::optional<Call> call;  // nothing when the call itself is malformed
};

// Standard base64 with padding, as btoa writes it; nothing for anything else.
std::optional<RawBody> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    RawBody bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    for (std::size_t index = 0; index < text.size() - padding; ++index) {
        const int value = value_of(text[index]);
        if (value < 0) return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (index % 4 == 3) {
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    if (padding == 2) bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    if (padding == 1) {
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return bytes;
}

std::optional<Call> read_call(const Json& message) {
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string()) return std::nullopt;
    Call call{command->get<std::string>(), Json::object()};
    if (const auto bytes = message.find("bytes"); bytes != message.end()) {
        auto body = bytes->is_string() ? decode_base64(bytes->get<std::string>()) : std::nullopt;
        if (!body) return std::nullopt;
        call.arguments = std::move(*body);
    } else if (const auto args = message.find("args"); args != message.end()) {
        call.arguments = *args;
    }
    return call;
}

// Nothing when the message has no token and id to answer to.
std::optional<Message> read_message(std::string_view text) {
    const Json message = Json::parse(text, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    const auto token = message.find("token");
    const auto id = message.find("id");
    if (token == message.end() || !token->is_string() || id == message.end() || !id->is_number_integer())
        return std::nullopt;
    return Message{Address{token->get<std::string>(), id->get<std::int64_t>()}, read_call(message)};
}

void send_answer(const BridgeLink& link, const Address& address, bool ok, const Json& value) {
    const Json answer{{"token", address.token}, {"id", address.id}, {"ok", ok}, {"value", value}};
    const std::wstring text = to_utf16(answer.dump(-1, ' ', false, Json::error_handler_t::replace));
    (void)link.web_view->PostWebMessageAsJson(text.c_str());
}

std::string web_view_address(ICoreWebView2* web_view) {
    CoTaskString address;
    if (FAILED(web_view->get_Source(address.put()))) return {};
    return to_utf8(address.view());
}

// Local only when the web view and the calling document agree on the own origin.
PageOrigin caller_origin(ICoreWebView2* web_view, std::string document_url) {
    if (is_own_origin(HostOwnOrigin, document_url) && is_own_origin(HostOwnOrigin, web_view_address(web_view)))
        return PageOrigin::local(std::move(document_url));
    return PageOrigin::remote(std::move(document_url));
}

// The call's answer slot: the answer goes out on the event-loop thread,
// whichever thread gives it, and only while the web view is connected.
PageCall::Reply reply_through(const std::shared_ptr<BridgeLink>& link, Address address) {
    return [weak = std::weak_ptr<BridgeLink>(link), to_loop = link->to_loop, address = std::move(address)](
               bool ok, const Json& value) {
        to_loop([weak, address, ok, value] {
            if (const auto live = weak.lock()) send_answer(*live, address, ok, value);
        });
    };
}

void handle_message(const std::shared_ptr<BridgeLink>& link, ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoTaskString text;
    if (FAILED(args->TryGetWebMessageAsString(text.put()))) return;  // not a call of the bridge
    auto message = read_message(to_utf8(text.view()));
    if (!message) return;
    CoTaskString source;
    if (FAILED(args->get_Source(source.put())))
        return send_answer(*link, message->address, false, "the calling document is unknown");
    if (!message->call) return send_answer(*link, message->address, false, "malformed page command call");
    if (!link->on_call) return send_answer(*link, message->address, false, not_found(message->call->command));

    PageCall call(std::move(message->call->command), std::move(message->call->arguments), link->label, link->label,
                  caller_origin(link->web_view, to_utf8(source.view())), reply_through(link, message->address));
    link->on_call(call);
}

}  // namespace

Result<BridgeConnection> BridgeConnection::connect(ICoreWebView2* web_view, std::string label,
                                                   std::function<void(PageCall&)> on_call, LoopRunner to_loop) {
    auto link =
        std::make_shared<BridgeLink>(BridgeLink{web_view, std::move(label), std::move(on_call), std::move(to_loop)});
    auto handler = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        [weak = std::weak_ptr<BridgeLink>(link)](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (const auto live = weak.lock(); live && args) handle_message(live, args);
            return S_OK;
        });
    EventRegistrationToken token{};
    if (FAILED(web_view->add_WebMessageReceived(handler.get(), &token)))
        return fail("cannot listen to the page bridge's messages");
    return BridgeConnection(std::move(link));
}

}  // namespace selvaro::shell::win32

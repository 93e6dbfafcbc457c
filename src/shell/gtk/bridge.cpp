#include "shell/gtk/bridge.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/own_origin.h"
#include "shell/page_router.h"

namespace selvaro::shell::gtk {
namespace {

// The relay's script world and the handler it posts to; both names appear in
// bridge_relay.js too.
constexpr const char* RelayWorld = "selvaro-bridge";
constexpr const char* HandlerName = "selvaroBridge";

// One web view's end of the bridge, owned by its user content manager's signal connection.
struct ViewLink {
    ViewLink(WebKitWebView* web_view, std::string label, std::function<void(PageCall&)> on_call)
        : label(std::move(label)), on_call(std::move(on_call)) {
        g_weak_ref_init(&web_view_ref, web_view);
    }
    ~ViewLink() { g_weak_ref_clear(&web_view_ref); }
    ViewLink(const ViewLink&) = delete;
    ViewLink& operator=(const ViewLink&) = delete;

    mutable GWeakRef web_view_ref;  // GLib reads it through a non-const pointer
    const std::string label;
    const std::function<void(PageCall&)> on_call;
};

// WebKit's reply slot of one message, kept until the call is answered. Only
// the first answer goes out; one that never comes reaches the page as a
// failure when the last holder lets go.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply_); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // On the event-loop thread only: the JavaScript context is not shared.
    void send(bool ok, const Json& value) {
        if (answered_) return;
        answered_ = true;
        const std::string text =
            Json{{"ok", ok}, {"value", value}}.dump(-1, ' ', false, Json::error_handler_t::replace);
        GObjectPtr<JSCValue> answer(jsc_value_new_string(context_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, answer.get());
    }

private:
    WebKitScriptMessageReply* reply_;
    GObjectPtr<JSCContext> context_;
    bool answered_ = false;
};

// The page call's answer slot: the answer goes out on the event-loop thread,
// whichever thread gives it.
PageCall::Reply reply_through(std::shared_ptr<PendingReply> pending) {
    return [pending = std::move(pending)](bool ok, const Json& value) {
        using Task = std::function<void()>;
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                try {
                    (*static_cast<Task*>(data))();
                } catch (...) {
                    // The page's call then fails when the slot is released.
                }
                return G_SOURCE_REMOVE;
            },
            new Task([pending, ok, value] { pending->send(ok, value); }),
            [](gpointer data) { delete static_cast<Task*>(data); });
    };
}

// What the relay posts: {"call": the page's call as JSON text, "url": the
// address of the relay's document, "top": whether that is the top frame}.
// The page's call: {"id", "command", and "args" (JSON) or "bytes" (base64)}.
struct Message {
    std::string command;
    std::variant<Json, RawBody> arguments;
    std::string document_url;
    bool top_frame = false;
};

std::optional<std::string> string_field(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<Message> read_message(JSCValue* value) {
    if (!jsc_value_is_string(value)) return std::nullopt;
    gchar* text = jsc_value_to_string(value);
    const Json envelope = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!envelope.is_object()) return std::nullopt;
    const auto call_text = string_field(envelope, "call");
    const auto url = string_field(envelope, "url");
    const auto top = envelope.find("top");
    if (!call_text || !url || top == envelope.end() || !top->is_boolean()) return std::nullopt;

    const Json call = Json::parse(*call_text, nullptr, false);
    if (!call.is_object()) return std::nullopt;
    auto command = string_field(call, "command");
    if (!command) return std::nullopt;

    Message message{std::move(*command), Json::object(), *url, top->get<bool>()};
    if (call.contains("bytes")) {
        const auto bytes = string_field(call, "bytes");
        if (!bytes) return std::nullopt;
        gsize length = 0;
        guchar* decoded = g_base64_decode(bytes->c_str(), &length);
        message.arguments = decoded ? RawBody(decoded, decoded + length) : RawBody{};
        g_free(decoded);
    } else if (const auto args = call.find("args"); args != call.end()) {
        message.arguments = *args;
    }
    return message;
}

// Local only when the web view and the calling document agree on the own origin.
PageOrigin caller_origin(WebKitWebView* web_view, std::string_view document_url) {
    const char* address = webkit_web_view_get_uri(web_view);
    std::string view_url = address ? address : "";
    if (is_own_origin(SchemeOwnOrigin, view_url) && is_own_origin(SchemeOwnOrigin, document_url)) return PageOrigin::local(std::move(view_url));
    return PageOrigin::remote(std::move(view_url));
}

void handle_message(const ViewLink& link, JSCValue* value, const std::shared_ptr<PendingReply>& pending) {
    GObjectPtr<WebKitWebView> web_view(static_cast<WebKitWebView*>(g_weak_ref_get(&link.web_view_ref)));
    if (!web_view) return pending->send(false, "the page's window is gone");
    auto message = read_message(value);
    if (!message) return pending->send(false, "malformed page command call");
    if (!message->top_frame) return pending->send(false, "page commands are served to the top frame only");
    if (!link.on_call) return pending->send(false, not_found(message->command));

    PageCall call(std::move(message->command), std::move(message->arguments), link.label, link.label,
                  caller_origin(web_view.get(), message->document_url), reply_through(pending));
    link.on_call(call);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    const auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    try {
        handle_message(*static_cast<const ViewLink*>(data), value, pending);
    } catch (...) {
        // The call then fails in the page once its reply slot is released.
    }
    return TRUE;
}

void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
    const std::string text(source);
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                 nullptr)
              : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

Result<WebKitWebView*> new_bridged_web_view(WebKitWebContext* context, const std::string& label,
                                            const PageBridge& bridge) {
    // A content manager of its own, so the handler knows which web view called.
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), HandlerName,
                                                                                RelayWorld))
        return fail("cannot register the page bridge's message handler");

    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(), nullptr));
    const std::string signal = std::string("script-message-with-reply-received::") + HandlerName;
    g_signal_connect_data(content.get(), signal.c_str(), G_CALLBACK(on_script_message),
                          new ViewLink(web_view, label, bridge.on_call),
                          [](gpointer data, GClosure*) { delete static_cast<ViewLink*>(data); }, GConnectFlags{});

    add_script(content.get(), BridgeRelayScript, RelayWorld);
    add_script(content.get(), BridgeScript, nullptr);
    for (const auto script : bridge.scripts) add_script(content.get(), script, nullptr);
    return web_view;
}

}  // namespace selvaro::shell::gtk

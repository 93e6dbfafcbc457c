#include "shell/gtk/bridge.h"

#include <memory>
#include <utility>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/own_origin.h"
#include "shell/page_bridge.h"

namespace selvaro::shell::gtk {
namespace {

// The relay's script world and the handler it posts to; both names appear in
// bridge_relay.js too.
constexpr const char* RelayWorld = "selvaro-bridge";
constexpr const char* HandlerName = "selvaroBridge";

// One web view's end of the bridge, owned by its user content manager's signal connection.
struct ViewLink {
    ViewLink(WebKitWebView* web_view, std::string label, PageBridge::MessageHandler on_message)
        : label(std::move(label)), on_message(std::move(on_message)) {
        g_weak_ref_init(&web_view_ref, web_view);
    }
    ~ViewLink() { g_weak_ref_clear(&web_view_ref); }
    ViewLink(const ViewLink&) = delete;
    ViewLink& operator=(const ViewLink&) = delete;

    mutable GWeakRef web_view_ref;  // GLib reads it through a non-const pointer
    const std::string label;
    const PageBridge::MessageHandler on_message;
};

// WebKit's reply slot of one message. One that is let go unanswered reaches
// the relay as a failure.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply_); }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // On the event-loop thread only: the JavaScript context is not shared.
    void send(const std::string& text) {
        GObjectPtr<JSCValue> answer(jsc_value_new_string(context_.get(), text.c_str()));
        webkit_script_message_reply_return_value(reply_, answer.get());
    }

private:
    WebKitScriptMessageReply* reply_;
    GObjectPtr<JSCContext> context_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    const auto& link = *static_cast<const ViewLink*>(data);
    GObjectPtr<WebKitWebView> web_view(static_cast<WebKitWebView*>(g_weak_ref_get(&link.web_view_ref)));
    if (!web_view || !link.on_message || !jsc_value_is_string(value)) return TRUE;

    // The relay's report: {"message": the page's text, "url": its document, "top": whether that is the top frame}.
    gchar* text = jsc_value_to_string(value);
    const Json relayed = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    const auto message = relayed.find("message"), url = relayed.find("url"), top = relayed.find("top");
    if (!relayed.is_object() || message == relayed.end() || !message->is_string() || url == relayed.end() ||
        !url->is_string() || top == relayed.end() || !top->is_boolean())
        return TRUE;

    const char* view_url = webkit_web_view_get_uri(web_view.get());
    const MessageSource source{.document_url = url->get<std::string>(),
                               .web_view_url = view_url ? view_url : "",
                               .top_frame = top->get<bool>(),
                               .label = link.label};
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    link.on_message(message->get<std::string>(), source, [pending](const std::string& answer) { pending->send(answer); });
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

Result<WebKitWebView*> new_bridged_web_view(WebKitWebContext* context, WebKitWebView* related_view,
                                            const std::string& label, const PageBridge& bridge) {
    // A content manager of its own, so the handler knows which web view called.
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), HandlerName,
                                                                                RelayWorld))
        return fail("cannot register the page bridge's message handler");

    // Related to a live web view, the new one runs its pages in that view's web
    // process instead of starting another; it still has settings and a
    // content manager of its own.
    auto* web_view = related_view
                         ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related_view,
                                                        "user-content-manager", content.get(), nullptr))
                         : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                        "user-content-manager", content.get(), nullptr));
    const std::string signal = std::string("script-message-with-reply-received::") + HandlerName;
    g_signal_connect_data(content.get(), signal.c_str(), G_CALLBACK(on_script_message),
                          new ViewLink(web_view, label, bridge.on_message),
                          [](gpointer data, GClosure*) { delete static_cast<ViewLink*>(data); }, GConnectFlags{});

    add_script(content.get(), BridgeRelayScript, RelayWorld);
    add_script(content.get(), bridge_page_script(BridgeChannelScript), nullptr);
    for (const auto script : bridge.scripts) add_script(content.get(), script, nullptr);
    return web_view;
}

}  // namespace selvaro::shell::gtk

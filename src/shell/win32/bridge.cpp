#include "shell/win32/bridge.h"

#include <utility>

#include "shell/win32/com.h"
#include "shell/win32/text.h"

namespace selvaro::shell::win32 {

struct BridgeLink {
    ICoreWebView2* web_view;
    std::string label;
    PageBridge::MessageHandler on_message;
};

namespace {

std::string web_view_address(ICoreWebView2* web_view) {
    CoTaskString address;
    if (FAILED(web_view->get_Source(address.put()))) return {};
    return to_utf8(address.view());
}

void handle_message(const std::shared_ptr<BridgeLink>& link, ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoTaskString text;
    if (!link->on_message || FAILED(args->TryGetWebMessageAsString(text.put()))) return;  // not the bridge's
    CoTaskString document;
    const MessageSource source{
        .document_url = SUCCEEDED(args->get_Source(document.put())) ? to_utf8(document.view()) : std::string(),
        .web_view_url = web_view_address(link->web_view),
        .top_frame = true,
        .label = link->label,
    };
    link->on_message(to_utf8(text.view()), source, [weak = std::weak_ptr<BridgeLink>(link)](const std::string& answer) {
        if (const auto live = weak.lock()) (void)live->web_view->PostWebMessageAsJson(to_utf16(answer).c_str());
    });
}

}  // namespace

Result<BridgeConnection> BridgeConnection::connect(ICoreWebView2* web_view, std::string label,
                                                   PageBridge::MessageHandler on_message) {
    auto link = std::make_shared<BridgeLink>(BridgeLink{web_view, std::move(label), std::move(on_message)});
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

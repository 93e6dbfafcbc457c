/*
 * Answers a web view's requests to the own origin from a callback instead of the network.
 * serve_own_origin sets the filter and registers one handler; after that, each matching request
 * runs answer_request, which passes the URL to the callback and builds a web view response from
 * the HttpAnswer. The callback runs inside the event, so the request waits until it returns.
 */
#include "shell/win32/own_origin.h"

#include <shlwapi.h>

#include <utility>

#include "shell/win32/com.h"
#include "shell/win32/text.h"

namespace selvaro::shell::win32 {
namespace {

// Each failure returns before put_Response, so the request then gets no response from here.
HRESULT answer_request(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                       const OwnOriginAnswer& answer_for) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (HRESULT status = args->get_Request(request.put()); FAILED(status) || !request)
        return FAILED(status) ? status : E_POINTER;
    CoTaskString uri;
    if (HRESULT status = request->get_Uri(uri.put()); FAILED(status)) return status;

    // An address that is not valid text is no address of the own origin.
    const HttpAnswer answer = answer_for(to_utf8_strict(uri.view()).value_or(""));
    const auto* bytes = reinterpret_cast<const BYTE*>(answer.body.data());
    // SHCreateMemStream copies the bytes, so the stream may outlive the local answer.
    const auto body = ComPtr<IStream>::adopt(SHCreateMemStream(bytes, static_cast<UINT>(answer.body.size())));
    if (!body) return E_OUTOFMEMORY;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const std::wstring reason = to_utf16(answer.reason);
    const std::wstring headers = header_lines(answer);
    if (HRESULT status = environment->CreateWebResourceResponse(body.get(), answer.status, reason.c_str(),
                                                                headers.c_str(), response.put());
        FAILED(status))
        return status;
    return args->put_Response(response.get());
}

}  // namespace

std::wstring header_lines(const HttpAnswer& answer) {
    std::wstring lines;
    for (const auto& [name, value] : answer.headers) {
        // The separator goes before every line but the first: A=1 and B=2 give "A: 1", CR LF, "B:
        // 2", with nothing trailing.
        if (!lines.empty()) lines += L"\r\n";
        lines.append(to_utf16(name)).append(L": ").append(to_utf16(value));
    }
    return lines;
}

Status serve_own_origin(ICoreWebView2* web_view, ICoreWebView2Environment* environment, OwnOriginAnswer answer) {
    const std::wstring filter(OwnOriginFilter);
    // WebResourceRequested is raised only for addresses that match an added filter.
    if (FAILED(web_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)))
        return fail("cannot route the own origin's requests to the asset server");
    // The handler keeps its own environment reference and callback, since requests arrive after
    // this function has returned.
    auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        [environment = ComPtr<ICoreWebView2Environment>(environment), answer = std::move(answer)](
            ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return args ? answer_request(environment.get(), args, answer) : E_POINTER;
        });
    EventRegistrationToken token{};
    if (FAILED(web_view->add_WebResourceRequested(handler.get(), &token)))
        return fail("cannot answer the own origin's requests");
    return {};
}

}  // namespace selvaro::shell::win32

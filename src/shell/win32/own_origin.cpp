#include "shell/win32/own_origin.h"

#include <shlwapi.h>

#include <utility>

#include "shell/win32/com.h"
#include "shell/win32/text.h"

namespace selvaro::shell::win32 {
namespace {

// What follows the origin in a URL of the own origin; nothing for another URL.
std::optional<std::string_view> after_origin(std::string_view url) {
    if (!url.starts_with(OwnOrigin)) return std::nullopt;
    const std::string_view rest = url.substr(OwnOrigin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
    return rest;
}

const wchar_t* reason_phrase(int status) {
    switch (status) {
        case 200: return L"OK";
        case 404: return L"Not Found";
        case 500: return L"Internal Server Error";
        default: return L"";
    }
}

void append_header(std::wstring& headers, std::wstring_view name, std::string_view value) {
    std::wstring line = to_utf16(value);
    for (auto& character : line)
        if (character == L'\r' || character == L'\n') character = L' ';
    if (!headers.empty()) headers += L"\r\n";
    headers.append(name).append(L": ").append(line);
}

AssetResponse not_found() { return AssetResponse{.status = 404, .content_type = "text/plain", .body = "not found\n"}; }

AssetResponse answer_for(std::wstring_view uri, const OwnOriginServer& serve) {
    const auto url = to_utf8_strict(uri);
    const auto path = url ? own_origin_request_path(*url) : std::nullopt;
    if (!path) return not_found();
    try {
        return serve ? serve(*path) : AssetResponse{.status = 500};
    } catch (...) {
        return AssetResponse{.status = 500};
    }
}

HRESULT answer_request(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                       const OwnOriginServer& serve) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (HRESULT status = args->get_Request(request.put()); FAILED(status) || !request)
        return FAILED(status) ? status : E_POINTER;
    CoTaskString uri;
    if (HRESULT status = request->get_Uri(uri.put()); FAILED(status)) return status;

    const AssetResponse answer = answer_for(uri.view(), serve);
    const auto* bytes = reinterpret_cast<const BYTE*>(answer.body.data());
    const auto body = ComPtr<IStream>::adopt(SHCreateMemStream(bytes, static_cast<UINT>(answer.body.size())));
    if (!body) return E_OUTOFMEMORY;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const std::wstring headers = response_headers(answer);
    if (HRESULT status = environment->CreateWebResourceResponse(body.get(), answer.status, reason_phrase(answer.status),
                                                                headers.c_str(), response.put());
        FAILED(status))
        return status;
    return args->put_Response(response.get());
}

}  // namespace

bool is_own_origin(std::string_view url) { return after_origin(url).has_value(); }

std::optional<std::string> own_origin_request_path(std::string_view url) {
    auto rest = after_origin(url);
    if (!rest) return std::nullopt;
    const std::string_view path = rest->substr(0, rest->find('#'));
    std::string request_path;
    if (path.empty() || path.front() == '?') request_path = '/';
    request_path.append(path);
    return request_path;
}

std::wstring response_headers(const AssetResponse& response) {
    std::wstring headers;
    if (!response.content_type.empty()) append_header(headers, L"Content-Type", response.content_type);
    if (response.content_security_policy)
        append_header(headers, L"Content-Security-Policy", *response.content_security_policy);
    return headers;
}

Status serve_own_origin(ICoreWebView2* web_view, ICoreWebView2Environment* environment, OwnOriginServer serve) {
    const std::wstring filter(OwnOriginFilter);
    if (FAILED(web_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)))
        return fail("cannot route the own origin's requests to the asset server");
    auto handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler>(
        [environment = ComPtr<ICoreWebView2Environment>(environment), serve = std::move(serve)](
            ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return args ? answer_request(environment.get(), args, serve) : E_POINTER;
        });
    EventRegistrationToken token{};
    if (FAILED(web_view->add_WebResourceRequested(handler.get(), &token)))
        return fail("cannot answer the own origin's requests");
    return {};
}

}  // namespace selvaro::shell::win32

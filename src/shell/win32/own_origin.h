#pragma once

// The program's own origin on Windows, http://selvaro.localhost. Every
// request a web view makes to it is offered to the resource-request hook,
// which answers it from the asset server, so none goes to the network. The
// same origin decides which pages count as local for the page permissions.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/asset_server.h"
#include "shell/result.h"
#include "shell/win32/webview2_api.h"

namespace selvaro::shell::win32 {

inline constexpr std::string_view OwnOrigin = "http://selvaro.localhost";
// The web view's filter for every request to the own origin.
inline constexpr std::wstring_view OwnOriginFilter = L"http://selvaro.localhost/*";

// True when url has exactly the own origin: "http", the host
// "selvaro.localhost", no port, no user information, as the web view writes
// addresses (lower case). Anything else, a longer host included, is another origin.
bool is_own_origin(std::string_view url);

// For a URL of the own origin: its path, followed by "?" and its query when it
// has one ("/" when the path is empty); nothing for any other URL.
std::optional<std::string> own_origin_request_path(std::string_view url);

// Answers one request: the request's path, followed by "?" and its query when it has one.
using OwnOriginServer = std::function<AssetResponse(std::string_view request_path)>;

// The response's header lines for the web view: "Content-Type" and, for HTML
// documents, "Content-Security-Policy", separated by CR LF. A line break
// inside a value becomes a space, so a value never adds a header.
std::wstring response_headers(const AssetResponse& response);

// Filters every request of web_view to the own origin into serve; responses
// are made by environment. A request for another address that reaches the
// hook is answered with 404.
Status serve_own_origin(ICoreWebView2* web_view, ICoreWebView2Environment* environment, OwnOriginServer serve);

}  // namespace selvaro::shell::win32

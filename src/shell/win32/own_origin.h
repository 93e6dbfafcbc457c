#pragma once

// The program's own origin on Windows, http://selvaro.localhost. Every
// request a web view makes to it is offered to the resource-request hook; the
// answers are decided by the shell (answer_own_origin_request), and this file
// only hands requests in and answers out, so none goes to the network.

#include <functional>
#include <string>
#include <string_view>

#include "shell/own_origin.h"
#include "selvaro/result.h"
#include "shell/win32/webview2_api.h"

namespace selvaro::shell::win32 {

inline constexpr OwnOrigin HostOwnOrigin{.scheme = "http", .host = "selvaro.localhost"};
// The web view's filter for every request to the own origin.
inline constexpr std::wstring_view OwnOriginFilter = L"http://selvaro.localhost/*";

// The complete answer to a request for a URL of the own origin.
using OwnOriginAnswer = std::function<HttpAnswer(std::string_view url)>;

// The answer's header lines as the web view takes them, separated by CR LF.
std::wstring header_lines(const HttpAnswer& answer);

// Filters every request of web_view to the own origin into answer; responses
// are made by environment.
Status serve_own_origin(ICoreWebView2* web_view, ICoreWebView2Environment* environment, OwnOriginAnswer answer);

}  // namespace selvaro::shell::win32

#pragma once

// The program's own origin, selvaro://localhost: a URI scheme of the web
// context whose requests the asset server answers from the stored page files.
// The same origin decides which pages count as local for the page permissions.

#include <functional>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/asset_server.h"

namespace selvaro::shell::gtk {

inline constexpr std::string_view OwnOriginScheme = "selvaro";
inline constexpr std::string_view OwnOriginHost = "localhost";

// True when uri has exactly the own origin: the scheme "selvaro" and the host
// "localhost", with no port and no user information. Anything else, a
// differently spelled host included, is another origin.
bool is_own_origin(std::string_view uri);

// Answers one request: the request's path, followed by "?" and its query when
// it has one.
using OwnOriginServer = std::function<AssetResponse(std::string_view request_path)>;

// Registers the scheme on the context, secure and CORS-enabled, and answers
// every request to the own origin with serve; HTML documents go out with their
// Content-Security-Policy header, so the web view enforces the policy. A
// request for another host of the scheme is answered with 404.
void register_own_origin(WebKitWebContext* context, OwnOriginServer serve);

}  // namespace selvaro::shell::gtk

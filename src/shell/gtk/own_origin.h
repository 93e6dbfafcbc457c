#pragma once

// The program's own origin on Linux, selvaro://localhost: a URI scheme of the
// web context. Its answers are decided by the shell (answer_own_origin_request);
// this file only hands requests in and answers out.

#include <functional>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/own_origin.h"

namespace selvaro::shell::gtk {

inline constexpr OwnOrigin SchemeOwnOrigin{.scheme = "selvaro", .host = "localhost"};

// The complete answer to a request for a URL of the scheme.
using OwnOriginAnswer = std::function<HttpAnswer(std::string_view url)>;

// Registers the scheme on the context, secure and CORS-enabled, and answers
// every request made to it with answer.
void register_own_origin(WebKitWebContext* context, OwnOriginAnswer answer);

}  // namespace selvaro::shell::gtk

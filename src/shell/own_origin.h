#pragma once

// The program's own origin: the pages it serves itself from the stored assets.
// Each platform names it with an address of its own (see the backends), but
// what counts as the own origin, and the complete answer to a request made to
// it, are decided here.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/asset_server.h"

namespace selvaro::shell {

// "scheme://host", with no port and no user information.
struct OwnOrigin {
    std::string_view scheme;
    std::string_view host;
};

// True when url has exactly the own origin: the scheme (in any case), the
// host as the web views write it (lower case), no port, no user information.
// Anything else, a longer or differently spelled host included, is another origin.
bool is_own_origin(const OwnOrigin& origin, std::string_view url);

// For a URL of the own origin: its path, still percent-encoded, followed by "?"
// and its query when it has one ("/" when the path is empty); nothing for any
// other URL.
std::optional<std::string> own_origin_request_path(const OwnOrigin& origin, std::string_view url);

// Answers a request path of the own origin; see serve_stored_asset.
using OwnOriginServer = std::function<AssetResponse(std::string_view request_path)>;

// A complete answer, as the web view takes it.
struct HttpAnswer {
    int status = 200;
    std::string reason;  // the status line's reason phrase
    // "Content-Type" and, for HTML documents, "Content-Security-Policy". A line
    // break inside a value becomes a space, so no value adds a header.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    const std::string* header(std::string_view name) const;
};

// The answer to a request for url: 404 for any address outside the own
// origin, 500 when serving fails, otherwise what serve answers.
HttpAnswer answer_own_origin_request(const OwnOrigin& origin, std::string_view url, const OwnOriginServer& serve);

}  // namespace selvaro::shell

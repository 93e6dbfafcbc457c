#pragma once

// The asset server of the program's own origin. Every request made to that
// origin is answered from the stored page files; HTML documents go out with the
// content security policy, completed with fresh nonces and the stored digests.
// Request paths only ever select an entry of the stored table: nothing here
// touches the file system.

#include <optional>
#include <string>
#include <string_view>

#include "selvaro/context.h"
#include "selvaro/stored_assets.h"

namespace selvaro::shell {

// Where a stored document wants a fresh nonce, e.g. <script nonce="{{selvaro-script-nonce}}">.
inline constexpr std::string_view ScriptNoncePlaceholder = "{{selvaro-script-nonce}}";
inline constexpr std::string_view StyleNoncePlaceholder = "{{selvaro-style-nonce}}";

struct AssetResponse {
    int status = 200;
    std::string content_type;
    // The value of the Content-Security-Policy header; HTML documents only.
    std::optional<std::string> content_security_policy;
    std::string body;  // bytes, exactly as served
};

// Answers one request to the program's own origin. request_path is the path of
// the request URL, possibly still followed by its query and fragment. A path
// that names no stored file gets the entry document; status 500 only when the
// table has no candidate at all or a stored file does not decompress.
AssetResponse serve_stored_asset(const StoredAssets& assets, const ContentSecurityPolicy& policy,
                                 std::string_view request_path);

struct PolicyHeader {
    std::string value;     // the Content-Security-Policy header value
    std::string document;  // the document with every nonce placeholder replaced
};

// The policy for one served document: "script-src" and "style-src" gain
// 'self', one nonce per placeholder in the document (a new random number each
// time) and the digests that apply to the document, whose asset key is
// asset_key. Directives are written "name sources", joined by "; ".
PolicyHeader policy_header_for(const ContentSecurityPolicy& policy, const AssetPolicyDigests& digests,
                               std::string_view document, std::string_view asset_key);

}  // namespace selvaro::shell

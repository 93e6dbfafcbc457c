#include "shell/gtk/own_origin.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace selvaro::shell::gtk {
namespace {

struct GUriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriUnref>;

// Paths stay percent-encoded: the asset server decodes them itself.
GUriPtr parse_uri(std::string_view text) {
    return GUriPtr(g_uri_parse(std::string(text).c_str(), G_URI_FLAGS_ENCODED, nullptr));
}

bool has_own_origin(GUri* uri) {
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    return scheme && host && scheme == OwnOriginScheme && host == OwnOriginHost && g_uri_get_port(uri) == -1 &&
           !g_uri_get_userinfo(uri);
}

void finish(WebKitURISchemeRequest* request, const AssetResponse& answer) {
    GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    g_bytes_unref(body);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    if (!answer.content_type.empty())
        webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    if (answer.content_security_policy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& serve = *static_cast<const OwnOriginServer*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const GUriPtr parsed = parse_uri(uri ? uri : "");
    if (!parsed || !has_own_origin(parsed.get())) {
        finish(request, AssetResponse{.status = 404, .content_type = "text/plain", .body = "not found\n"});
        return;
    }
    std::string path = g_uri_get_path(parsed.get());
    if (const char* query = g_uri_get_query(parsed.get())) path.append("?").append(query);
    AssetResponse answer;
    try {
        answer = serve ? serve(path) : AssetResponse{.status = 500};
    } catch (...) {
        answer = AssetResponse{.status = 500};
    }
    finish(request, answer);
}

}  // namespace

bool is_own_origin(std::string_view uri) {
    const GUriPtr parsed = parse_uri(uri);
    return parsed && has_own_origin(parsed.get());
}

void register_own_origin(WebKitWebContext* context, OwnOriginServer serve) {
    const std::string scheme(OwnOriginScheme);
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), answer_request, new OwnOriginServer(std::move(serve)),
        [](gpointer data) { delete static_cast<OwnOriginServer*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace selvaro::shell::gtk

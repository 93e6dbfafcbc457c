/*
 * Answers a custom URI scheme of the web context from a callback. The callback is kept on the heap
 * as the scheme's user data; for each request it turns the URL into a complete HttpAnswer, which
 * is packed into a WebKit response before the handler returns. No answer is deferred, so a slow
 * callback holds up the handler's thread.
 */
#include "shell/gtk/own_origin.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/gtk/gobject_ptr.h"

namespace selvaro::shell::gtk {
namespace {

// g_bytes_new copies the body and the stream keeps its own reference to the bytes, so WebKit can
// read on after answer is gone.
void finish(WebKitURISchemeRequest* request, const HttpAnswer& answer) {
    GBytes* body = g_bytes_new(answer.body.data(), answer.body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    g_bytes_unref(body);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), answer.reason.c_str());
    if (const auto* type = answer.header("Content-Type"))
        webkit_uri_scheme_response_set_content_type(response.get(), type->c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Appended rather than replaced, so a header name that occurs twice keeps both values.
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void answer_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& answer = *static_cast<const OwnOriginAnswer*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A null URI becomes an empty one, because a string_view cannot be built from null.
    finish(request, answer(uri ? uri : ""));
}

}  // namespace

void register_own_origin(WebKitWebContext* context, OwnOriginAnswer answer) {
    const std::string scheme(SchemeOwnOrigin.scheme);
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), answer_request, new OwnOriginAnswer(std::move(answer)),
        [](gpointer data) { delete static_cast<OwnOriginAnswer*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace selvaro::shell::gtk

/*
 * Decides whether a URL belongs to the own origin and turns a request for one into a complete
 * answer. Both rest on the same split of the URL behind its host, so a URL that is_own_origin
 * accepts also has a request path. The answer takes that path through the serve function; a
 * foreign URL ends as 404, and a missing or throwing serve function as 500, so its exceptions stop
 * here.
 */
#include "shell/own_origin.h"

#include <algorithm>
#include <cctype>

namespace selvaro::shell {
namespace {

bool same_ignoring_case(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char a, char b) {
        // The casts matter: std::tolower is undefined for a negative char, which a non-ASCII byte
        // can be.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// What follows "scheme://host" in a URL of the own origin; nothing for another URL.
std::optional<std::string_view> after_origin(const OwnOrigin& origin, std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || !same_ignoring_case(url.substr(0, scheme_end), origin.scheme))
        return std::nullopt;
    const std::string_view rest = url.substr(scheme_end + 3);
    if (!rest.starts_with(origin.host)) return std::nullopt;
    const std::string_view after = rest.substr(origin.host.size());
    // The host has to end here. For the host "app", "app/x" and "app?x" pass, while "app.other",
    // "app:80" and "app@other" leave '.', ':' or '@' in front and count as foreign.
    if (!after.empty() && after.front() != '/' && after.front() != '?' && after.front() != '#') return std::nullopt;
    return after;
}

// A status not listed gets an empty phrase, never null, since the result initialises a
// std::string.
const char* reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "";
    }
}

void add_header(HttpAnswer& answer, std::string name, std::string value) {
    std::ranges::replace_if(value, [](char c) { return c == '\r' || c == '\n'; }, ' ');
    answer.headers.emplace_back(std::move(name), std::move(value));
}

AssetResponse serve_path(const OwnOrigin& origin, std::string_view url, const OwnOriginServer& serve) {
    const auto path = own_origin_request_path(origin, url);
    if (!path) return AssetResponse{.status = 404, .content_type = "text/plain", .body = "not found\n"};
    try {
        return serve ? serve(*path) : AssetResponse{.status = 500};
    } catch (...) {
        return AssetResponse{.status = 500};
    }
}

}  // namespace

bool is_own_origin(const OwnOrigin& origin, std::string_view url) { return after_origin(origin, url).has_value(); }

std::optional<std::string> own_origin_request_path(const OwnOrigin& origin, std::string_view url) {
    const auto rest = after_origin(origin, url);
    if (!rest) return std::nullopt;
    // The fragment is dropped, as it is no part of a request: "?q=1#top" becomes "?q=1" here and
    // "/?q=1" below. Without a '#', find gives npos and substr keeps everything.
    const std::string_view path = rest->substr(0, rest->find('#'));
    std::string request_path;
    if (path.empty() || path.front() == '?') request_path = '/';
    request_path.append(path);
    return request_path;
}

// Names are compared exactly, case included. The pointer leads into headers, so it holds only
// while they stay unchanged.
const std::string* HttpAnswer::header(std::string_view name) const {
    const auto found = std::ranges::find_if(headers, [&](const auto& header) { return header.first == name; });
    return found == headers.end() ? nullptr : &found->second;
}

HttpAnswer answer_own_origin_request(const OwnOrigin& origin, std::string_view url, const OwnOriginServer& serve) {
    AssetResponse response = serve_path(origin, url, serve);
    HttpAnswer answer{.status = response.status, .reason = reason_phrase(response.status), .body = std::move(response.body)};
    if (!response.content_type.empty()) add_header(answer, "Content-Type", std::move(response.content_type));
    if (response.content_security_policy)
        add_header(answer, "Content-Security-Policy", std::move(*response.content_security_policy));
    return answer;
}

}  // namespace selvaro::shell

/*
 * Builds the program's fixed settings: identity, main window, content security policy and build
 * paths. make_app_context starts from make_app_config and adds the package data, the icon, the
 * page permissions and the stored assets. A malformed version string throws, so the context is
 * either complete or not made at all.
 */
#include "config/config.h"

#include <charconv>
#include <stdexcept>
#include <string>

#include "config/origins.h"
#include "config/page_permissions.h"
#include "config/version.h"
#include "config/stored_assets_data.h"

namespace selvaro::config {
namespace {

// "https://host" -> "host"
std::string_view host_of(std::string_view origin) {
    // Everything after the scheme is kept, a port included; text without a scheme is returned
    // whole.
    const auto scheme_end = origin.find("://");
    return scheme_end == std::string_view::npos ? origin : origin.substr(scheme_end + 3);
}

// Accepts exactly three numbers joined by dots. "1.4.2" gives 1, 4 and 2, while "1.4", "1..2" and
// "1.4.2-beta" all throw.
shell::SemanticVersion parse_version(std::string_view text) {
    shell::SemanticVersion version;
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    for (std::size_t i = 0; i < 3; ++i) {
        auto [next, error] = std::from_chars(cursor, end, *parts[i]);
        // The first two numbers must be followed by a dot, and the end is tested before next is
        // read. A number too large for unsigned is an error too.
        if (error != std::errc{} || (i < 2 && (next == end || *next != '.')))
            throw std::runtime_error("invalid version " + std::string(text));
        // Steps over the dot after the first two numbers; the third has none, so the cursor stays
        // where its digits end.
        cursor = next + (i < 2 ? 1 : 0);
    }
    // Text left after the third number is refused, not ignored.
    if (cursor != end) throw std::runtime_error("invalid version " + std::string(text));
    return version;
}

}  // namespace

shell::ContentSecurityPolicy make_content_security_policy(std::string_view service_origin,
                                                          std::string_view second_origin) {
    // The service's origin is listed beside the wildcard because "*.host" covers subdomains but
    // not "host" itself.
    const std::string origins = std::string(service_origin) + " https://*." +
                                std::string(host_of(service_origin)) + " " + std::string(second_origin);
    // A specific directive replaces default-src for its kind of load and does not add to it, so
    // each one repeats the sources it needs.
    return {
        {"base-uri", "'self'"},
        {"connect-src", "'self' " + origins},
        {"default-src", "'self' " + origins},
        {"font-src", "'self' data: https:"},
        {"form-action", "'self' " + origins},
        {"frame-ancestors", "'none'"},
        {"frame-src", "'self' " + origins},
        {"img-src", "'self' data: blob: https:"},
        {"media-src", "'self' https:"},
        {"object-src", "'none'"},
        {"script-src", "'self' 'unsafe-inline' " + origins},
        {"style-src", "'self' 'unsafe-inline' " + origins},
        {"worker-src", "'self' blob:"},
    };
}

shell::AppConfig make_app_config() {
    shell::AppConfig config;
    config.identity = {.product_name = "AI Selvaro", .version = Version, .identifier = "kr.norvale.quorvin"};
    // The label must equal MainWindowLabel: show_main_window looks the window up by it, and the
    // close handler ignores windows with another label.
    config.windows.push_back(shell::WindowConfig{
        .label = "main",
        .url = std::string(ServiceOrigin) + "/",
        .title = "AI Selvaro",
        .width = 1280.0,
        .height = 800.0,
        .min_width = 1024.0,
        .min_height = 700.0,
        .center = true,
        .drag_drop_enabled = false,
        .zoom_hotkeys_enabled = true,
        .find_in_page = true,
        .placement = shell::WindowPlacement::Remembered,
        .devtools = false,
    });
    config.security.csp = make_content_security_policy(ServiceOrigin, SecondOrigin);
    config.build = {
        .dev_url = "http://localhost:1420/",
        .frontend_dist = "../dist",
        .icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"},
    };
    return config;
}

shell::AppContext make_app_context() {
    shell::AppContext context;
    // Filled first, because the package name and version below are read from it.
    context.config = make_app_config();
    context.package = {
        .name = context.config.identity.product_name,
        .version = parse_version(context.config.identity.version),
        .authors = "you",
        .description = "A desktop companion for the AI Selvaro service",
        .package_name = "ai-selvaro",
    };
    context.default_window_icon = default_window_icon();
    // The context holds only the addresses of the permission table and the assets, so both must
    // outlive it.
    context.permissions = &page_permission_table();
    context.assets = &stored_assets();
    return context;
}

}  // namespace selvaro::config

#pragma once

// The build-time data the program hands to the shell when it runs: the
// configuration record, the default window icon, the page permission table
// and the stored page assets with their policy. Read-only for the whole run.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "selvaro/geometry.h"
#include "selvaro/permissions.h"
#include "selvaro/stored_assets.h"

namespace selvaro::shell {

// An RGBA image, 8 bits a channel, rows top to bottom.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

// Where a window goes on the desktop.
enum class WindowPlacement {
    AsConfigured,  // its configured size, centred if asked
    Remembered,    // where it was when the program last ran; kept on a monitor that is there
    NearPointer,   // on the monitor with the pointer whenever it is brought up
};

// One entry of the window table, and the settings of a window created at run time.
struct WindowConfig {
    std::string label;
    std::string url;  // an external address, loaded directly from the network
    std::string title;
    double width = 800.0;
    double height = 600.0;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool center = false;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focus = true;
    bool visible = true;
    bool drag_drop_enabled = true;     // the shell's own file-drop handling
    bool zoom_hotkeys_enabled = false;
    bool find_in_page = false;         // Ctrl+F opens a bar that finds text in the page
    WindowPlacement placement = WindowPlacement::AsConfigured;
    // Decided by the shell as the window is made: where it opens (overriding
    // width, height and center), and whether maximised.
    std::optional<Rect> place;
    bool maximized = false;
    std::optional<bool> devtools;      // unset: the shell's default (off in release builds)
};

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;  // the short name of the package and the command
};

// Content security policy: directive name -> sources separated by single spaces.
using ContentSecurityPolicy = std::map<std::string, std::string>;

struct SecurityConfig {
    ContentSecurityPolicy csp;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    bool asset_protocol_enabled = false;
    bool isolation_enabled = false;
};

struct BuildSettings {
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> icon_files;
};

// The program's words for what the shell itself shows the user.
struct UserTexts {
    std::string message_title;  // the title of the shell's own messages and notices
    std::string failed_start;   // the sentence before the message of a start that failed
    std::string not_answering;  // a later copy's, when the running copy does not take the hand-over
    std::string find_placeholder;  // also the find field's name for a screen reader
    std::string find_no_match;  // where the find bar's "3/12" stands when nothing matches
    // What a screen reader calls the find bar's match count and buttons.
    std::string find_position;
    std::string find_previous;
    std::string find_next;
    std::string find_close;
    struct ProxySignIn {
        std::string title;
        std::string cancel;
        std::string sign_in;
        std::string prompt;  // "{proxy}" stands for the proxy's host and port
        std::string try_again;
        std::string user;      // field labels, with their mnemonic
        std::string password;
    } proxy_sign_in;
    std::string web_view_missing;     // Windows: the system web view is not installed
    std::string web_view_not_started; // Windows: it is there but did not start
};

struct AppConfig {
    Identity identity;
    UserTexts texts;
    // The languages the pages' text fields are spell-checked in, as dictionary
    // tags, where the platform leaves that to the program (Linux; on Windows
    // the web view checks in the languages of the system's display).
    std::vector<std::string> spelling_languages;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    BuildSettings build;
    bool with_global_bridge = false;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    Icon default_window_icon;
    const PagePermissionTable* permissions = nullptr;
    const StoredAssets* assets = nullptr;
};

}  // namespace selvaro::shell

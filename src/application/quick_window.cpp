/*
 * Keeps at most one quick-question window in use: a window found under the label is presented
 * again, and one is created only when the lookup finds none. Failures of either step are logged
 * and go no further.
 */
#include "quick_window.h"

#include "config/origins.h"
#include "selvaro/console.h"

namespace selvaro {

// "/quick" is appended directly, so the origin must come without a trailing slash.
shell::WindowConfig quick_window_config(std::string_view service_origin) {
    return shell::WindowConfig{
        .label = QuickWindowLabel,
        .url = std::string(service_origin) + "/quick",
        .title = "빠른 질문 — AI Selvaro",
        .width = 480.0,
        .height = 160.0,
        .min_width = 360.0,
        .min_height = 120.0,
        .center = true,
        .resizable = false,
        .decorations = false,
        .always_on_top = true,
        .skip_taskbar = true,
        .focus = true,
        .drag_drop_enabled = true,
        .zoom_hotkeys_enabled = false,
        .placement = shell::WindowPlacement::NearPointer,
    };
}

void open_quick_window(const shell::ShellHandle& shell) {
    if (const auto window = shell.get_window(QuickWindowLabel)) {
        if (const auto shown = window->present(); !shown)
            shell::log_line("the quick window could not be shown: " + shown.error().message);
        // Returns even if presenting failed, so a second window is not requested under a label
        // already in use.
        return;
    }
    if (const auto made = shell.create_window(quick_window_config(config::ServiceOrigin)); !made)
        shell::log_line("the quick window could not be opened: " + made.error().message);
}

}  // namespace selvaro

/*
 * Shows the main window on request and turns a request to close it into hiding, so the same window
 * is there to be shown again. Failures go to the log, since neither path has a caller to report
 * them to.
 */
#include "main_window.h"

#include <atomic>
#include <memory>

#include "notices.h"
#include "selvaro/console.h"

namespace selvaro {

void show_main_window(const shell::ShellHandle& shell) {
    const auto window = shell.get_window(MainWindowLabel);
    if (!window) return;
    if (const auto shown = window->present(); !shown)
        shell::log_line("the main window could not be shown: " + shown.error().message);
}

shell::WindowEventHandler main_window_close_handler() {
    return [told = std::make_shared<std::atomic<bool>>(false)](const shell::Window& window,
                                                               const shell::WindowEvent& event) {
        if (window.label() != MainWindowLabel || !event.is_close_request()) return;
        if (const auto hidden = window.hide(); !hidden)
            shell::log_line("the main window could not be put away: " + hidden.error().message);
        // Cancelled even when hiding failed: the window then stays open instead of closing.
        event.cancel_close();
        // exchange returns the old value: false on the first close, which goes on to the notice,
        // and true afterwards.
        if (told->exchange(true)) return;
        notify_running_in_background(window.shell());
    };
}

}  // namespace selvaro

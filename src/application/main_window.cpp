#include "main_window.h"

#include "notices.h"

namespace selvaro {

std::atomic<bool> BackgroundNoticeShown{false};

void show_main_window(const shell::ShellHandle& shell) {
    const auto window = shell.get_window(MainWindowLabel);
    if (!window) return;
    // Bring to front only acts on a visible, non-minimised window: keep this order.
    (void)window->restore();
    (void)window->show();
    (void)window->bring_to_front();
}

void on_main_window_close(const shell::Window& window, const shell::WindowEvent& event) {
    if (window.label() != MainWindowLabel || !event.is_close_request()) return;
    (void)window.hide();
    event.cancel_close();
    if (BackgroundNoticeShown.exchange(true)) return;
    notify_running_in_background(window.shell());
}

}  // namespace selvaro

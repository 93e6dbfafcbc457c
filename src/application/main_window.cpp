#include "main_window.h"

#include "notices.h"

namespace selvaro {

std::atomic<bool> BackgroundNoticeShown{false};

void show_main_window(const shell::ShellHandle& shell) {
    const auto window = shell.get_window(MainWindowLabel);
    if (window) (void)window->present();
}

void on_main_window_close(const shell::Window& window, const shell::WindowEvent& event) {
    if (window.label() != MainWindowLabel || !event.is_close_request()) return;
    (void)window.hide();
    event.cancel_close();
    if (BackgroundNoticeShown.exchange(true)) return;
    notify_running_in_background(window.shell());
}

}  // namespace selvaro

#pragma once

#include <atomic>

#include "shell/shell.h"

namespace selvaro {

inline constexpr const char* MainWindowLabel = "main";

// True once the main window has been closed to the tray in this run.
extern std::atomic<bool> BackgroundNoticeShown;

// Restores, shows and brings "main" to the front; callable from any thread.
void show_main_window(const shell::ShellHandle& shell);

// Application-wide window-event handler: closing "main" hides it instead.
void on_main_window_close(const shell::Window& window, const shell::WindowEvent& event);

}  // namespace selvaro

#pragma once

#include "selvaro/shell.h"

namespace selvaro {

inline constexpr const char* MainWindowLabel = "main";

// Restores, shows and brings "main" to the front; callable from any thread.
void show_main_window(const shell::ShellHandle& shell);

// The application-wide window-event handler of one run: closing "main" hides
// it instead, and the first time the user is told the program goes on in the tray.
shell::WindowEventHandler main_window_close_handler();

}  // namespace selvaro

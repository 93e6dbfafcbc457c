#pragma once

#include "selvaro/shell.h"

namespace selvaro {

// Setup step: the tray icon with its tooltip and three-item menu.
shell::Status build_tray(const shell::ShellHandle& shell);
void on_tray_menu_event(const shell::ShellHandle& shell, const shell::MenuEvent& event);
void on_tray_click(const shell::TrayIcon& tray, const shell::TrayPointerEvent& event);

}  // namespace selvaro

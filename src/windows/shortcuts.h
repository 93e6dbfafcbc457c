#pragma once

#include "shell/accelerator.h"
#include "shell/key_press_tracker.h"
#include "shell/shell.h"

namespace selvaro {

// The two system-wide shortcuts, in the order they are declared.
inline constexpr const char* ShowMainAccelerator = "CommandOrControl+Shift+A";
inline constexpr const char* QuickWindowAccelerator = "CommandOrControl+Shift+Q";

// Ctrl+Shift+A shows the main window, Ctrl+Shift+Q opens the quick window;
// releases and every other shortcut do nothing.
void on_global_shortcut(const shell::ShellHandle& shell, const shell::Shortcut& shortcut,
                        const shell::ShortcutEvent& event);

}  // namespace selvaro

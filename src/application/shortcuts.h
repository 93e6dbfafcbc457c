#pragma once

#include <array>

#include "selvaro/accelerator.h"
#include "selvaro/key_press_tracker.h"
#include "selvaro/shell.h"

namespace selvaro {

struct DeclaredShortcut {
    const char* id;
    const char* description;
    const char* accelerator;
};

// The two system-wide shortcuts. The ids never change: desktops that bind
// shortcuts by name keep the user's keys under them.
inline constexpr DeclaredShortcut ShowMainShortcut{"show-main-window", "AI Selvaro 창 열기", "CommandOrControl+Shift+A"};
inline constexpr DeclaredShortcut QuickWindowShortcut{"quick-question", "AI Selvaro 빠른 질문",
                                                      "CommandOrControl+Shift+Q"};
// In the order they are declared: a shortcut event's id is the position here.
inline constexpr std::array DeclaredShortcuts{ShowMainShortcut, QuickWindowShortcut};

// A press of the main window's shortcut shows it, one of the quick window's
// opens that; releases and any other shortcut do nothing.
void on_global_shortcut(const shell::ShellHandle& shell, const shell::Shortcut& shortcut,
                        const shell::ShortcutEvent& event);

}  // namespace selvaro

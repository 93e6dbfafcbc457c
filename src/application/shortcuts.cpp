/*
 * Turns presses of the system-wide shortcuts into opening the matching window, looking the event's
 * number up in DeclaredShortcuts and comparing the names found there.
 */
#include "shortcuts.h"

#include <string_view>

#include "main_window.h"
#include "quick_window.h"

namespace selvaro {

void on_global_shortcut(const shell::ShellHandle& shell, const shell::Shortcut&,
                        const shell::ShortcutEvent& event) {
    // The bound check must precede the lookup: with two shortcuts declared, 0 and 1 are valid and
    // 2 is ignored.
    if (event.state != shell::ShortcutEvent::State::Pressed || event.id >= DeclaredShortcuts.size()) return;
    const std::string_view id = DeclaredShortcuts[event.id].id;
    if (id == ShowMainShortcut.id)
        show_main_window(shell);
    else if (id == QuickWindowShortcut.id)
        open_quick_window(shell);
}

}  // namespace selvaro

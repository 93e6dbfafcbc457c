#include "shortcuts.h"

#include "main_window.h"
#include "quick_window.h"

namespace selvaro {

void on_global_shortcut(const shell::ShellHandle& shell, const shell::Shortcut& shortcut,
                        const shell::ShortcutEvent& event) {
    using shell::Modifier;
    if (event.state != shell::ShortcutEvent::State::Pressed) return;
    if (shortcut.modifiers != shell::ModifierSet{Modifier::Control, Modifier::Shift}) return;
    if (shortcut.key == shell::Key::A)
        show_main_window(shell);
    else if (shortcut.key == shell::Key::Q)
        open_quick_window(shell);
}

}  // namespace selvaro

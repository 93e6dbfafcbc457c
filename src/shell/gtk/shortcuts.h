#pragma once

// System-wide shortcuts on X11: passive key grabs on the root window of GDK's
// display, read back through a GDK event filter.

#include <memory>
#include <vector>

#include "shell/platform.h"

namespace selvaro::shell::gtk {

// Grabs every shortcut, in order, for every combination of the lock keys
// (CapsLock, NumLock). A shortcut another client holds makes the whole grab
// fail with "HotKey already registered: <shortcut>" after the ones already made
// are released. Events arrive on the GLib main loop of the calling (loop)
// thread; call, and destroy the grab, on that thread.
Result<std::unique_ptr<ShortcutGrab>> grab_x11_shortcuts(const std::vector<ShortcutBinding>& shortcuts,
                                                         KeyReporter report);

}  // namespace selvaro::shell::gtk

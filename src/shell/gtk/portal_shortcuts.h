#pragma once

// System-wide shortcuts on Wayland sessions, through the desktop portal's
// GlobalShortcuts interface on the session bus. The program's windows stay on
// X11 (XWayland), whose key grabs only see keys while an X11 window has the
// focus; the portal's shortcuts act whatever program has it.

#include <functional>
#include <memory>
#include <vector>

#include "shell/platform.h"

namespace selvaro::shell::gtk {

// A Wayland session: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE is "wayland".
bool is_wayland_session();

// The grabs that stand in for the portal's shortcuts; reports them limited as `kind`.
using ShortcutFallBack = std::function<Result<std::unique_ptr<ShortcutGrab>>(ShortcutLimit::Kind kind)>;

// Binds the shortcuts under their ids through the portal: asks it for a
// session and, without waiting for the answers, returns the grab. Activated
// and Deactivated of an id become a key's Down and Up; shortcuts the desktop
// leaves unbound (the user declined them, the request failed, or the user
// unbinds them later) are reported as NotBound. When the portal closes the
// session, the shortcuts are bound again in a new one; when it gives none,
// or keeps closing them, `fall_back` takes over with PortalSessionLost.
// Fails, so that the caller can fall back, when the session bus has no
// portal offering GlobalShortcuts. Call, and destroy the grab, on the loop thread.
Result<std::unique_ptr<ShortcutGrab>> bind_portal_shortcuts(const std::vector<ShortcutBinding>& shortcuts,
                                                            KeyReporter report, ShortcutLimitReporter limited,
                                                            ShortcutFallBack fall_back);

}  // namespace selvaro::shell::gtk

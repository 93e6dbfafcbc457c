#pragma once

// System-wide shortcuts on Wayland sessions, through the desktop portal's
// GlobalShortcuts interface on the session bus. The program's windows stay on
// X11 (XWayland), whose key grabs only see keys while an X11 window has the
// focus; the portal's shortcuts act whatever program has it.

#include <memory>
#include <vector>

#include "shell/platform.h"

namespace selvaro::shell::gtk {

// A Wayland session: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE is "wayland".
bool is_wayland_session();

// Asks the portal for a session that binds the shortcuts under their ids
// and, without waiting for the answers, returns it. Activated and
// Deactivated of an id become a key's Down and Up; the portal's answers, and
// its changes to the bindings later, are reported as they come (see
// PortalSessionReport). Fails, with why, when the session bus has no portal
// offering GlobalShortcuts. Call, and destroy the session, on the loop thread.
Result<std::unique_ptr<ShortcutGrab>> open_portal_session(const std::vector<ShortcutBinding>& shortcuts,
                                                          KeyReporter report, PortalSessionReporter answered);

}  // namespace selvaro::shell::gtk

#pragma once

// The tray icon on Linux desktops: a StatusNotifierItem with a
// com.canonical.dbusmenu menu on the session bus. The tray host draws the icon
// and the menu; the item answers its questions and reports what the user did:
// Activate (a left click) as a left-button release, SecondaryActivate as a
// middle-button release, ContextMenu as a right-button release (the host opens
// the menu itself), and a "clicked" menu entry as the entry's id.

#include <memory>

#include "shell/platform.h"

namespace selvaro::shell::gtk {

class StatusNotifierItem : public NativeTray {
public:
    // True while a tray host is registered with the StatusNotifierWatcher, so a
    // window hidden to the tray can be found again.
    virtual bool host_present() const = 0;
};

// Exports the item on a session-bus connection of its own, takes the name
// org.kde.StatusNotifierItem-<pid>-<n> and registers it with the watcher (and
// again whenever a watcher appears later). Only the connection is made before
// returning; everything after that is asynchronous. Call on the event-loop
// thread: events arrive on the GLib main context of the calling thread.
// Fails without a session bus or with an image whose size does not match.
// Destroying the object takes the item off the bus (it waits for the bus to
// confirm the name is released).
Result<std::unique_ptr<StatusNotifierItem>> create_status_notifier_item(const Identity& identity,
                                                                        const TrayIconSpec& spec,
                                                                        NativeTrayEvents events);

}  // namespace selvaro::shell::gtk

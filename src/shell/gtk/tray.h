#pragma once

// The tray icon on Linux desktops: a StatusNotifierItem with a
// com.canonical.dbusmenu menu on the session bus.

#include <memory>

#include "shell/platform.h"

namespace selvaro::shell::gtk {

class StatusNotifierItem : public NativeTray {
public:
    // True while a tray host is registered with the StatusNotifierWatcher, so a
    // window hidden to the tray can be found again.
    virtual bool host_present() const = 0;
};

// Exports the item on the session bus, registers it with the watcher (and again
// whenever a watcher appears later). Events arrive on the GLib main context of
// the calling thread. Removed from the bus when the object is destroyed.
Result<std::unique_ptr<StatusNotifierItem>> create_status_notifier_item(const Identity& identity,
                                                                        const TrayIconSpec& spec,
                                                                        NativeTrayEvents events);

}  // namespace selvaro::shell::gtk

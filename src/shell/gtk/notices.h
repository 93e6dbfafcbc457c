#pragma once

#include "selvaro/shell.h"

namespace selvaro::shell::gtk {

// Sends a desktop notice to org.freedesktop.Notifications without waiting for
// the bus; any failure on the way is dropped.
void send_desktop_notice(const Identity& sender, const Notice& notice);

}  // namespace selvaro::shell::gtk

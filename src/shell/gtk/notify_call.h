#pragma once

// The program's notices on the session bus, in one form whoever sends them:
// the module's notice service, which does not wait, and the executable's
// message of a start that failed or a copy that ends, which does. Built with
// GIO's g_variant_new_parsed as the caller has it: the module links GIO, the
// executable opens it only when it has something to say.

#include <gio/gio.h>

#include <optional>

#include "selvaro/context.h"

namespace selvaro::shell::gtk {

inline constexpr const char* NotificationsName = "org.freedesktop.Notifications";
inline constexpr const char* NotificationsPath = "/org/freedesktop/Notifications";
inline constexpr const char* NotificationsInterface = "org.freedesktop.Notifications";

enum class NoticeUrgency : unsigned char { Normal = 1, Critical = 2 };

struct NoticeContent {
    const char* title = "";
    const char* body = "";  // UTF-8, as every text on the bus
    // The program's notices are silent. A message about the program itself
    // (its start failed, this copy ends) has an urgency instead, and the
    // server's usual sound.
    std::optional<NoticeUrgency> urgency;
    bool opens_on_click = false;  // a click on it is its default action
};

// The parameters of Notify: under the sender's name and desktop entry, with no
// icon, replacing no notice, shown for the server's usual time.
inline GVariant* notify_parameters(decltype(g_variant_new_parsed)* new_parsed, const Identity& sender,
                                   const NoticeContent& content) {
    const char* entry = sender.identifier.c_str();
    GVariant* hints = content.urgency ? new_parsed("{'desktop-entry': <%s>, 'urgency': <%y>}", entry,
                                                   static_cast<unsigned char>(*content.urgency))
                                      : new_parsed("{'desktop-entry': <%s>, 'suppress-sound': <true>}", entry);
    GVariant* actions = new_parsed(content.opens_on_click ? "['default', '']" : "@as []");
    return new_parsed("(%s, @u 0, '', %s, %s, %@as, %@a{sv}, -1)", sender.product_name.c_str(), content.title,
                      content.body, actions, hints);
}

}  // namespace selvaro::shell::gtk

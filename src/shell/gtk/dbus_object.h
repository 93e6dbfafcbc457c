#pragma once

// What the tray's D-Bus objects share: their interface descriptions (the
// .xml files beside this one, compiled in; GDBus checks incoming calls against
// their signatures before they reach us), the reply to a method call and the
// program's reaction to it, and helpers for GVariant arrays.

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "selvaro/shell.h"

namespace selvaro::shell::gtk {

extern const std::string_view StatusNotifierItemXml;
extern const std::string_view DbusMenuXml;

// What a method call asks the program to do once the caller has its reply.
struct Delivery {
    std::optional<TrayPointerEvent> pointer;
    std::vector<std::string> menu_ids;
};

struct Reply {
    GVariantPtr value;  // nullptr: an empty reply
    std::optional<std::string> invalid_args;
    Delivery delivery;
};

Reply reply_with(GVariant* value);
Reply refuse(std::string message);
Reply deliver(Delivery delivery);

bool valid_text(std::string_view text);
std::vector<std::string> strings_of(GVariant* array);
std::vector<gint32> ints_of(GVariant* array);
GVariant* int_array(const std::vector<gint32>& values);

}  // namespace selvaro::shell::gtk

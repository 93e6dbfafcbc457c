#include "shell/gtk/notices.h"

#include <gio/gio.h>

namespace selvaro::shell::gtk {
namespace {

struct PendingNotice {
    Identity sender;
    Notice notice;
};

void on_notify_done(GObject* connection, GAsyncResult* result, gpointer) {
    // The answer (the notice's id, or an error) is of no use to the program.
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr))
        g_variant_unref(reply);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingNotice> pending(static_cast<PendingNotice*>(data));
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus) return;

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(pending->sender.identifier.c_str()));
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", pending->sender.product_name.c_str(), 0u, "",
                                         pending->notice.title.c_str(), pending->notice.body.c_str(), nullptr,
                                         &hints, -1);
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_done, nullptr);
    g_object_unref(bus);
}

}  // namespace

void send_desktop_notice(const Identity& sender, const Notice& notice) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new PendingNotice{sender, notice});
}

}  // namespace selvaro::shell::gtk

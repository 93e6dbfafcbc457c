/*
 * Sends a notice over the session bus without blocking, as a chain of callbacks: get the bus, call
 * Notify, then keep the folder under the id the server returns. A click signal later looks that id
 * up and opens the folder. The map of folders is shared by these callbacks without a lock, so they
 * must all run on one thread's main loop. A failure along the way drops the notice silently.
 */
#include "shell/gtk/notices.h"

#include <gio/gio.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/notify_call.h"

namespace selvaro::shell::gtk {
namespace {

// A copy of what the caller passed, since the bus arrives after send_desktop_notice has returned;
// on_bus frees it.
struct PendingNotice {
    Identity sender;
    Notice notice;
};

// The folders the notices on screen open when clicked, by the notices' ids.
std::map<guint32, std::string>& folders_to_open() {
    static std::map<guint32, std::string> folders;
    return folders;
}

void on_notice_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                      GVariant* parameters, gpointer) {
    guint32 id = 0;
    const char* action = "";
    if (g_strcmp0(signal, "ActionInvoked") == 0)
        g_variant_get(parameters, "(u&s)", &id, &action);
    else
        g_variant_get_child(parameters, 0, "u", &id);  // NotificationClosed
    const auto folder = folders_to_open().find(id);
    // The server may also announce notices that open no folder or belong to other programs; their
    // ids are not in the map.
    if (folder == folders_to_open().end()) return;
    if (g_strcmp0(action, "default") == 0) {
        if (gchar* address = g_filename_to_uri(folder->second.c_str(), nullptr, nullptr)) {
            g_app_info_launch_default_for_uri(address, nullptr, nullptr);
            g_free(address);
        }
    }
    // A click and a closing both end the entry, so a NotificationClosed that follows a click finds
    // nothing and returns above.
    folders_to_open().erase(folder);
}

// Clicks on the program's notices, heard from the first notice that opens a folder on.
void listen_to_clicks(GDBusConnection* bus) {
    static bool listening = false;
    // The first call gets false and subscribes; later ones get true and leave, so each signal
    // keeps a single subscription.
    if (std::exchange(listening, true)) return;
    for (const char* signal : {"ActionInvoked", "NotificationClosed"})
        g_dbus_connection_signal_subscribe(bus, NotificationsName, NotificationsInterface, signal, NotificationsPath,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_notice_signal, nullptr, nullptr);
}

void on_notify_done(GObject* connection, GAsyncResult* result, gpointer data) {
    // Null for a notice that opens no folder. Taken over before the reply is checked, so a failed
    // call frees it too.
    const std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
    if (!reply) return;  // no notice, nothing to click
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (folder) folders_to_open()[id] = *folder;
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingNotice> pending(static_cast<PendingNotice*>(data));
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus) return;

    // A click on a notice that opens a folder is its default action.
    const bool opens_folder = !pending->notice.folder_to_open.empty();
    GVariant* parameters = notify_parameters(g_variant_new_parsed, pending->sender,
                                             {.title = pending->notice.title.c_str(),
                                              .body = pending->notice.body.c_str(),
                                              .opens_on_click = opens_folder});
    // Subscribed before the notice is sent, so that even a quick click is heard.
    if (opens_folder) listen_to_clicks(bus);
    // The new string passes to on_notify_done, which runs whether the call succeeds or fails. The
    // pending call holds its own reference to the bus, so the one from g_bus_get_finish can be
    // released right after.
    g_dbus_connection_call(bus, NotificationsName, NotificationsPath, NotificationsInterface, "Notify", parameters,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_done,
                           opens_folder ? new std::string(pending->notice.folder_to_open) : nullptr);
    g_object_unref(bus);
}

}  // namespace

void send_desktop_notice(const Identity& sender, const Notice& notice) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new PendingNotice{sender, notice});
}

}  // namespace selvaro::shell::gtk

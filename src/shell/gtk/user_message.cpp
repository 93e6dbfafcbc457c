// The desktop notice of a failed start or a copy that ends. Part of the executable, not of the
// platform module: the module, the toolkit or the display may be what failed.
// GIO is opened only here, when needed, so that no start pays for it; its
// headers give the functions' types.

#include <dlfcn.h>

#include <gio/gio.h>

#include "shell/gtk/dbus_limits.h"
#include "shell/gtk/notify_call.h"
#include "selvaro/user_message.h"

namespace selvaro::shell {
namespace {

template <typename Function>
Function* symbol(void* library, const char* name) {
    return reinterpret_cast<Function*>(dlsym(library, name));
}

}  // namespace

void show_user_message(const AppConfig& config, UserMessageKind kind, std::string_view text) {
    void* gio = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!gio) return;
    auto* bus_get = symbol<decltype(g_bus_get_sync)>(gio, "g_bus_get_sync");
    auto* new_parsed = symbol<decltype(g_variant_new_parsed)>(gio, "g_variant_new_parsed");
    auto* call = symbol<decltype(g_dbus_connection_call_sync)>(gio, "g_dbus_connection_call_sync");
    auto* unref_variant = symbol<decltype(g_variant_unref)>(gio, "g_variant_unref");
    auto* unref_object = symbol<decltype(g_object_unref)>(gio, "g_object_unref");
    auto* make_valid = symbol<decltype(g_utf8_make_valid)>(gio, "g_utf8_make_valid");
    auto* free = symbol<decltype(g_free)>(gio, "g_free");
    if (!bus_get || !new_parsed || !call || !unref_variant || !unref_object || !make_valid || !free) return;

    GDBusConnection* bus = bus_get(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    // A message may carry bytes of the system's (a file name, say): a D-Bus string must be UTF-8.
    gchar* body = make_valid(text.data(), static_cast<gssize>(text.size()));
    // Critical for a failure: the program is gone, so the notice stays until the user has seen it.
    using gtk::NoticeUrgency;
    const NoticeUrgency urgency = kind == UserMessageKind::Failure ? NoticeUrgency::Critical : NoticeUrgency::Normal;
    GVariant* parameters = gtk::notify_parameters(
        new_parsed, config.identity, {.title = config.texts.message_title.c_str(), .body = body, .urgency = urgency});
    if (GVariant* reply = call(bus, gtk::NotificationsName, gtk::NotificationsPath, gtk::NotificationsInterface,
                               "Notify", parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, gtk::BlockingCallLimitMs,
                               nullptr, nullptr))
        unref_variant(reply);
    free(body);
    unref_object(bus);
}

}  // namespace selvaro::shell

#include "shell/gtk/tray.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selvaro::shell::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";
constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";
constexpr guint32 kMenuRevision = 1;  // the menu never changes after creation
constexpr gint32 kRootNode = 0;

// GDBus checks incoming calls against these signatures before they reach us.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>
)xml";

// ---- ownership of GLib handles ------------------------------------------------

template <auto Release>
struct Releaser {
    template <typename T>
    void operator()(T* handle) const {
        Release(handle);
    }
};

template <typename T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

using ObjectConnection = Owned<GDBusConnection, g_object_unref>;
using OwnedCancellable = Owned<GCancellable, g_object_unref>;
using OwnedError = Owned<GError, g_error_free>;
using OwnedVariant = Owned<GVariant, g_variant_unref>;
using OwnedNodeInfo = Owned<GDBusNodeInfo, g_dbus_node_info_unref>;
using OwnedChars = Owned<gchar, g_free>;

// A numeric GLib registration (owned name, name watch, exported object, signal
// subscription), released exactly once.
class Registration {
public:
    Registration() = default;
    Registration(guint id, std::function<void(guint)> release) : id_(id), release_(std::move(release)) {}
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    Registration(Registration&& other) noexcept
        : id_(std::exchange(other.id_, 0)), release_(std::move(other.release_)) {}
    Registration& operator=(Registration&& other) noexcept {
        if (this != &other) {
            reset();
            id_ = std::exchange(other.id_, 0);
            release_ = std::move(other.release_);
        }
        return *this;
    }
    ~Registration() { reset(); }

    void reset() {
        if (id_ != 0 && release_) release_(std::exchange(id_, 0));
    }

private:
    guint id_ = 0;
    std::function<void(guint)> release_;
};

std::string message_of(const OwnedError& error) {
    return error && error->message ? error->message : "unknown error";
}

bool valid_text(std::string_view text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The menu shows "_" as a mnemonic marker; a literal underscore is doubled.
std::string menu_label(std::string_view text) {
    std::string label;
    label.reserve(text.size());
    for (const char c : text) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> strings;
    const gsize count = g_variant_n_children(array);
    strings.reserve(count);
    for (gsize i = 0; i < count; ++i) {
        const gchar* text = nullptr;
        g_variant_get_child(array, i, "&s", &text);
        strings.emplace_back(text);
    }
    return strings;
}

std::vector<gint32> ints_of(GVariant* array) {
    gsize count = 0;
    const auto* values = static_cast<const gint32*>(g_variant_get_fixed_array(array, &count, sizeof(gint32)));
    return {values, values + count};
}

GVariant* int_array(const std::vector<gint32>& values) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, values.data(), values.size(), sizeof(gint32));
}

// What a method call asks the program to do once the caller has its reply.
struct Delivery {
    std::optional<TrayPointerEvent> pointer;
    std::vector<std::string> menu_ids;
};

struct Reply {
    OwnedVariant value;  // nullptr: an empty reply
    std::optional<std::string> invalid_args;
    Delivery delivery;
};

Reply reply_with(GVariant* value) {
    Reply reply;
    reply.value.reset(g_variant_ref_sink(value));
    return reply;
}

Reply refuse(std::string message) {
    Reply reply;
    reply.invalid_args = std::move(message);
    return reply;
}

Reply deliver(Delivery delivery) {
    Reply reply;
    reply.delivery = std::move(delivery);
    return reply;
}

class Item final : public StatusNotifierItem {
public:
    struct MenuEntry {
        std::string id;
        std::string label;
        bool enabled = true;
    };

    struct Content {
        std::string identifier;
        std::string title;
        std::string tooltip;
        std::uint32_t icon_width = 0;
        std::uint32_t icon_height = 0;
        std::vector<std::uint8_t> icon_argb;  // network byte order, one pixel after another
        bool item_is_menu = true;
        std::vector<MenuEntry> menu;
    };

    Item(Content content, NativeTrayEvents events)
        : content_(std::move(content)), events_(std::move(events)), alive_(std::make_shared<Item*>(this)) {}
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item() override;

    Status start();
    bool host_present() const override { return host_present_; }

private:
    // Callbacks reach the item through a weak token, so a callback GLib has
    // already queued when the item goes away finds nothing instead of a dangling pointer.
    using Token = std::weak_ptr<Item*>;
    gpointer new_token() const { return new Token(alive_); }
    static void drop_token(gpointer token) { delete static_cast<Token*>(token); }
    static Item* resolve(gpointer token) {
        const auto alive = static_cast<Token*>(token)->lock();
        return alive ? *alive : nullptr;
    }

    static void on_method_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                               gpointer token);
    static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                     const gchar* interface, const gchar* property, GError** error,
                                     gpointer token);
    static void on_name_acquired(GDBusConnection*, const gchar* name, gpointer token);
    static void on_name_lost(GDBusConnection*, const gchar* name, gpointer token);
    static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer token);
    static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer token);
    static void on_watcher_signal(GDBusConnection*, const gchar* sender, const gchar* path,
                                  const gchar* interface, const gchar* signal, GVariant* parameters,
                                  gpointer token);
    static void on_register_reply(GObject* source, GAsyncResult* result, gpointer);
    static void on_host_reply(GObject* source, GAsyncResult* result, gpointer token);
    static const GDBusInterfaceVTable kVTable;

    Status connect();
    Status export_object(const char* path, const char* interface, Registration& registration);
    Registration subscribe(const char* interface, const char* member, const char* arg0);

    Reply item_call(std::string_view method, GVariant* parameters) const;
    GVariant* item_property(std::string_view name) const;
    GVariant* icon_pixmaps() const;

    Reply menu_call(std::string_view method, GVariant* parameters) const;
    GVariant* menu_property(std::string_view name) const;
    bool is_menu_node(gint32 node) const { return node >= kRootNode && node <= menu_size(); }
    bool is_menu_entry(gint32 node) const { return node > kRootNode && node <= menu_size(); }
    gint32 menu_size() const { return static_cast<gint32>(content_.menu.size()); }
    GVariant* node_properties(gint32 node, const std::vector<std::string>& names) const;
    GVariant* node_layout(gint32 node, gint32 depth, const std::vector<std::string>& names) const;

    void watcher_appeared(const gchar* owner);
    void watcher_vanished();
    void watcher_signal(std::string_view sender, std::string_view interface, std::string_view signal,
                        GVariant* parameters);
    void register_with_watcher();
    void query_host();

    Content content_;
    NativeTrayEvents events_;
    std::shared_ptr<Item*> alive_;

    std::string bus_name_;
    ObjectConnection connection_;
    OwnedNodeInfo node_info_;
    Registration item_object_;
    Registration menu_object_;
    Registration host_signals_;
    Registration property_signals_;
    Registration name_;
    Registration watch_;

    bool name_owned_ = false;
    std::string watcher_owner_;        // unique bus name of the watcher; empty while none exists
    OwnedCancellable watcher_calls_;  // calls to the current watcher, cancelled when it goes
    bool host_present_ = false;
};

const GDBusInterfaceVTable Item::kVTable = {&Item::on_method_call, &Item::on_get_property, nullptr, {}};

Item::~Item() {
    alive_.reset();
    if (watcher_calls_) g_cancellable_cancel(watcher_calls_.get());
    watch_.reset();
    host_signals_.reset();
    property_signals_.reset();
    name_.reset();
    item_object_.reset();
    menu_object_.reset();
    // The connection is the item's own: closing it takes anything left of the item off the bus.
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
}

Status Item::connect() {
    // A connection of its own: the object paths are fixed, so two items in one
    // process cannot share one, and closing it leaves nothing of the item behind.
    GError* raw_error = nullptr;
    const OwnedChars address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    OwnedError error(raw_error);
    if (!address) return fail("tray icon: no session bus: " + message_of(error));

    raw_error = nullptr;
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    error.reset(raw_error);
    if (!connection_) return fail("tray icon: cannot connect to the session bus: " + message_of(error));
    return {};
}

Status Item::export_object(const char* path, const char* interface, Registration& registration) {
    GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node_info_.get(), interface);
    GError* raw_error = nullptr;
    const guint id = g_dbus_connection_register_object(connection_.get(), path, info, &kVTable, new_token(),
                                                       &Item::drop_token, &raw_error);
    const OwnedError error(raw_error);
    if (id == 0) return fail(std::string("tray icon: cannot export ") + path + ": " + message_of(error));
    registration = Registration(id, [connection = connection_.get()](guint registered) {
        g_dbus_connection_unregister_object(connection, registered);
    });
    return {};
}

Registration Item::subscribe(const char* interface, const char* member, const char* arg0) {
    // Any sender: the callback keeps only what the current watcher sends.
    const guint id = g_dbus_connection_signal_subscribe(connection_.get(), nullptr, interface, member, kWatcherPath,
                                                        arg0, G_DBUS_SIGNAL_FLAGS_NONE, &Item::on_watcher_signal,
                                                        new_token(), &Item::drop_token);
    return Registration(id, [connection = connection_.get()](guint subscribed) {
        g_dbus_connection_signal_unsubscribe(connection, subscribed);
    });
}

Status Item::start() {
    if (auto connected = connect(); !connected) return connected;

    GError* raw_error = nullptr;
    node_info_.reset(g_dbus_node_info_new_for_xml(kIntrospection, &raw_error));
    const OwnedError error(raw_error);
    if (!node_info_) return fail("tray icon: bad interface description: " + message_of(error));

    // Everything is in place before the name is taken, so a watcher or host
    // reacting to the name finds a complete item.
    if (auto exported = export_object(kItemPath, kItemInterface, item_object_); !exported) return exported;
    if (auto exported = export_object(kMenuPath, kMenuInterface, menu_object_); !exported) return exported;
    host_signals_ = subscribe(kWatcherInterface, nullptr, nullptr);
    property_signals_ = subscribe(kPropertiesInterface, "PropertiesChanged", kWatcherInterface);

    static std::atomic<unsigned> items_created{0};
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++items_created);
    name_ = Registration(g_bus_own_name_on_connection(connection_.get(), bus_name_.c_str(),
                                                      G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &Item::on_name_acquired,
                                                      &Item::on_name_lost, new_token(), &Item::drop_token),
                         g_bus_unown_name);
    watch_ = Registration(g_bus_watch_name_on_connection(connection_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                         &Item::on_watcher_appeared, &Item::on_watcher_vanished,
                                                         new_token(), &Item::drop_token),
                          g_bus_unwatch_name);
    return {};
}

// ---- callbacks from GLib ------------------------------------------------------

void Item::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer token) {
    const Item* self = resolve(token);
    if (!self) {
        g_dbus_method_invocation_return_dbus_error(invocation, kFailed, "the tray icon is gone");
        return;
    }
    Reply reply;
    NativeTrayEvents events;
    try {
        reply = std::string_view(interface) == kItemInterface ? self->item_call(method, parameters)
                                                              : self->menu_call(method, parameters);
        // Copied: a handler may end the program's tray, and with it this item.
        events = self->events_;
    } catch (...) {
        g_dbus_method_invocation_return_dbus_error(invocation, kFailed, "the tray icon could not answer");
        return;
    }
    if (reply.invalid_args) {
        g_dbus_method_invocation_return_dbus_error(invocation, kInvalidArgs, reply.invalid_args->c_str());
        return;
    }
    g_dbus_method_invocation_return_value(invocation, reply.value.get());

    // The caller has its answer before the program reacts; the item is not touched from here on.
    if (reply.delivery.pointer && events.pointer) events.pointer(*reply.delivery.pointer);
    for (const auto& id : reply.delivery.menu_ids)
        if (events.menu) events.menu(id);
}

GVariant* Item::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                const gchar* property, GError** error, gpointer token) {
    const Item* self = resolve(token);
    GVariant* value = nullptr;
    if (self) {
        try {
            value = std::string_view(interface) == kItemInterface ? self->item_property(property)
                                                                  : self->menu_property(property);
        } catch (...) {
            value = nullptr;
        }
    }
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", property);
    return value;
}

void Item::on_name_acquired(GDBusConnection*, const gchar*, gpointer token) {
    if (Item* self = resolve(token)) {
        self->name_owned_ = true;
        self->register_with_watcher();
    }
}

void Item::on_name_lost(GDBusConnection*, const gchar*, gpointer token) {
    if (Item* self = resolve(token)) self->name_owned_ = false;
}

void Item::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer token) {
    if (Item* self = resolve(token)) {
        try {
            self->watcher_appeared(owner);
        } catch (...) {
            self->watcher_vanished();
        }
    }
}

void Item::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer token) {
    if (Item* self = resolve(token)) self->watcher_vanished();
}

void Item::on_watcher_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar* interface,
                             const gchar* signal, GVariant* parameters, gpointer token) {
    if (Item* self = resolve(token)) {
        try {
            self->watcher_signal(sender ? sender : "", interface, signal, parameters);
        } catch (...) {
            // Only host_present() depends on these signals; the next one sets it right.
        }
    }
}

void Item::on_register_reply(GObject* source, GAsyncResult* result, gpointer) {
    // A watcher that refuses leaves the item off its list until the next watcher
    // appears; there is nobody to tell.
    GError* raw_error = nullptr;
    const OwnedVariant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    const OwnedError error(raw_error);
}

void Item::on_host_reply(GObject* source, GAsyncResult* result, gpointer token) {
    const std::unique_ptr<Token> owned_token(static_cast<Token*>(token));
    GError* raw_error = nullptr;
    const OwnedVariant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    const OwnedError error(raw_error);
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // that watcher is gone
    Item* self = resolve(token);
    if (!self) return;
    bool registered = false;
    if (reply) {
        GVariant* raw_value = nullptr;
        g_variant_get(reply.get(), "(v)", &raw_value);
        const OwnedVariant value(raw_value);
        registered = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
    }
    self->host_present_ = registered;
}

// ---- the watcher ----------------------------------------------------------------

void Item::watcher_appeared(const gchar* owner) {
    if (watcher_calls_) g_cancellable_cancel(watcher_calls_.get());
    watcher_calls_.reset(g_cancellable_new());
    watcher_owner_ = owner;
    register_with_watcher();
    query_host();
}

void Item::watcher_vanished() {
    if (watcher_calls_) g_cancellable_cancel(watcher_calls_.get());
    watcher_calls_.reset();
    watcher_owner_.clear();
    host_present_ = false;
}

void Item::watcher_signal(std::string_view sender, std::string_view interface, std::string_view signal,
                          GVariant* parameters) {
    if (watcher_owner_.empty() || sender != watcher_owner_) return;
    if (interface == kWatcherInterface) {
        if (signal == "StatusNotifierHostRegistered") {
            host_present_ = true;
        } else if (signal == "StatusNotifierHostUnregistered") {
            query_host();  // other hosts may still be there
        }
        return;
    }
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const OwnedVariant changed(g_variant_get_child_value(parameters, 1));
    gboolean registered = FALSE;
    if (g_variant_lookup(changed.get(), kHostProperty, "b", &registered)) {
        host_present_ = registered;
        return;
    }
    const OwnedVariant invalidated(g_variant_get_child_value(parameters, 2));
    const auto names = strings_of(invalidated.get());
    if (std::ranges::find(names, kHostProperty) != names.end()) query_host();
}

void Item::register_with_watcher() {
    if (!name_owned_ || watcher_owner_.empty()) return;
    g_dbus_connection_call(connection_.get(), watcher_owner_.c_str(), kWatcherPath, kWatcherInterface,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, watcher_calls_.get(), &Item::on_register_reply,
                           nullptr);
}

void Item::query_host() {
    if (watcher_owner_.empty()) return;
    g_dbus_connection_call(connection_.get(), watcher_owner_.c_str(), kWatcherPath, kPropertiesInterface, "Get",
                           g_variant_new("(ss)", kWatcherInterface, kHostProperty), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, watcher_calls_.get(), &Item::on_host_reply,
                           new_token());
}

// ---- org.kde.StatusNotifierItem ----------------------------------------------------

Reply Item::item_call(std::string_view method, GVariant* parameters) const {
    if (method == "Scroll") return {};
    gint32 x = 0;
    gint32 y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    TrayPointerEvent event{.kind = TrayPointerEvent::Kind::Click, .button = MouseButton::Left,
                           .state = ButtonState::Up, .x = x, .y = y};
    if (method == "SecondaryActivate") {
        event.button = MouseButton::Middle;
    } else if (method == "ContextMenu") {
        event.button = MouseButton::Right;  // the host opens the menu itself
    }
    return deliver({.pointer = event, .menu_ids = {}});
}

GVariant* Item::icon_pixmaps() const {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    if (!content_.icon_argb.empty()) {
        g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(content_.icon_width),
                              static_cast<gint32>(content_.icon_height),
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, content_.icon_argb.data(),
                                                        content_.icon_argb.size(), 1));
    }
    return g_variant_builder_end(&pixmaps);
}

GVariant* Item::item_property(std::string_view name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(content_.identifier.c_str());
    if (name == "Title") return g_variant_new_string(content_.title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string("");
    if (name == "IconPixmap") return icon_pixmaps();
    if (name == "ToolTip") {
        GVariant* no_icon = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        return g_variant_new("(s@a(iiay)ss)", "", no_icon, content_.tooltip.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(content_.item_is_menu);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
}

// ---- com.canonical.dbusmenu: a flat menu, the root (0) and one node per entry (1..n) --

GVariant* Item::menu_property(std::string_view name) const {
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

GVariant* Item::node_properties(gint32 node, const std::vector<std::string>& names) const {
    const auto wanted = [&names](std::string_view key) {
        return names.empty() || std::ranges::find(names, key) != names.end();
    };
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    if (node == kRootNode) {
        if (wanted("children-display"))
            g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
        const MenuEntry& entry = content_.menu.at(static_cast<std::size_t>(node - 1));
        if (wanted("label"))
            g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(entry.label.c_str()));
        if (wanted("enabled"))
            g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
        if (wanted("visible")) g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
        if (wanted("type")) g_variant_builder_add(&properties, "{sv}", "type", g_variant_new_string("standard"));
    }
    return g_variant_builder_end(&properties);
}

GVariant* Item::node_layout(gint32 node, gint32 depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // A depth of -1 means all levels; entries have no children of their own.
    if (node == kRootNode && depth != 0) {
        for (gint32 entry = 1; entry <= menu_size(); ++entry)
            g_variant_builder_add(&children, "v", node_layout(entry, 0, names));
    }
    return g_variant_new("(i@a{sv}@av)", node, node_properties(node, names), g_variant_builder_end(&children));
}

Reply Item::menu_call(std::string_view method, GVariant* parameters) const {
    if (method == "GetLayout") {
        gint32 parent = 0;
        gint32 depth = 0;
        g_variant_get_child(parameters, 0, "i", &parent);
        g_variant_get_child(parameters, 1, "i", &depth);
        const OwnedVariant names(g_variant_get_child_value(parameters, 2));
        if (!is_menu_node(parent)) return refuse("no menu item " + std::to_string(parent));
        return reply_with(
            g_variant_new("(u@(ia{sv}av))", kMenuRevision, node_layout(parent, depth, strings_of(names.get()))));
    }
    if (method == "GetGroupProperties") {
        const OwnedVariant ids(g_variant_get_child_value(parameters, 0));
        const OwnedVariant names(g_variant_get_child_value(parameters, 1));
        const auto wanted_names = strings_of(names.get());
        std::vector<gint32> nodes = ints_of(ids.get());
        if (nodes.empty()) {
            for (gint32 node = kRootNode; node <= menu_size(); ++node) nodes.push_back(node);
        }
        GVariantBuilder groups;
        g_variant_builder_init(&groups, G_VARIANT_TYPE("a(ia{sv})"));
        for (const gint32 node : nodes) {
            if (is_menu_node(node))
                g_variant_builder_add(&groups, "(i@a{sv})", node, node_properties(node, wanted_names));
        }
        return reply_with(g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&groups)));
    }
    if (method == "GetProperty") {
        gint32 node = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s)", &node, &name);
        if (!is_menu_node(node)) return refuse("no menu item " + std::to_string(node));
        const OwnedVariant properties(g_variant_ref_sink(node_properties(node, {name})));
        OwnedVariant value(g_variant_lookup_value(properties.get(), name, nullptr));
        if (!value) return refuse(std::string("no property ") + name);
        return reply_with(g_variant_new("(v)", value.get()));
    }
    if (method == "Event") {
        gint32 node = 0;
        const gchar* event_id = nullptr;
        g_variant_get_child(parameters, 0, "i", &node);
        g_variant_get_child(parameters, 1, "&s", &event_id);
        Delivery delivery;
        if (is_menu_entry(node) && std::string_view(event_id) == "clicked")
            delivery.menu_ids.push_back(content_.menu[static_cast<std::size_t>(node - 1)].id);
        return deliver(std::move(delivery));
    }
    if (method == "EventGroup") {
        const OwnedVariant events(g_variant_get_child_value(parameters, 0));
        Delivery delivery;
        std::vector<gint32> unknown;
        const gsize count = g_variant_n_children(events.get());
        for (gsize i = 0; i < count; ++i) {
            const OwnedVariant event(g_variant_get_child_value(events.get(), i));
            gint32 node = 0;
            const gchar* event_id = nullptr;
            g_variant_get_child(event.get(), 0, "i", &node);
            g_variant_get_child(event.get(), 1, "&s", &event_id);
            if (!is_menu_node(node)) {
                unknown.push_back(node);
            } else if (node != kRootNode && std::string_view(event_id) == "clicked") {
                delivery.menu_ids.push_back(content_.menu[static_cast<std::size_t>(node - 1)].id);
            }
        }
        Reply reply = reply_with(g_variant_new("(@ai)", int_array(unknown)));
        reply.delivery = std::move(delivery);
        return reply;
    }
    if (method == "AboutToShow") return reply_with(g_variant_new("(b)", FALSE));
    if (method == "AboutToShowGroup") {
        const OwnedVariant ids(g_variant_get_child_value(parameters, 0));
        std::vector<gint32> unknown;
        for (const gint32 node : ints_of(ids.get()))
            if (!is_menu_node(node)) unknown.push_back(node);
        return reply_with(g_variant_new("(@ai@ai)", int_array({}), int_array(unknown)));
    }
    return refuse("unknown method " + std::string(method));
}

// ---- creation -------------------------------------------------------------------------

Result<std::vector<std::uint8_t>> argb_pixels(const Icon& icon) {
    const std::uint64_t pixels = std::uint64_t{icon.width} * icon.height;
    if (icon.width > G_MAXINT32 || icon.height > G_MAXINT32 || icon.rgba.size() != pixels * 4)
        return fail("tray icon: the image is not " + std::to_string(icon.width) + " x " +
                    std::to_string(icon.height) + " RGBA pixels");
    std::vector<std::uint8_t> argb(icon.rgba.size());
    for (std::size_t i = 0; i < argb.size(); i += 4) {
        argb[i] = icon.rgba[i + 3];
        argb[i + 1] = icon.rgba[i];
        argb[i + 2] = icon.rgba[i + 1];
        argb[i + 3] = icon.rgba[i + 2];
    }
    return argb;
}

Result<Item::Content> item_content(const Identity& identity, const TrayIconSpec& spec) {
    for (const std::string_view text : {std::string_view(identity.identifier), std::string_view(identity.product_name),
                                        std::string_view(spec.tooltip)}) {
        if (!valid_text(text)) return fail("tray icon: a text is not valid UTF-8");
    }
    auto argb = argb_pixels(spec.icon);
    if (!argb) return std::unexpected(argb.error());

    Item::Content content{.identifier = identity.identifier,
                          .title = identity.product_name,
                          .tooltip = spec.tooltip,
                          .icon_width = spec.icon.width,
                          .icon_height = spec.icon.height,
                          .icon_argb = std::move(*argb),
                          .item_is_menu = spec.menu_on_left_click,
                          .menu = {}};
    if (spec.menu.items.size() > static_cast<std::size_t>(G_MAXINT32))
        return fail("tray icon: the menu has too many items");
    for (const MenuItem& item : spec.menu.items) {
        if (!valid_text(item.text)) return fail("tray icon: the text of menu item " + item.id + " is not valid UTF-8");
        content.menu.push_back({.id = item.id, .label = menu_label(item.text), .enabled = item.enabled});
    }
    return content;
}

}  // namespace

Result<std::unique_ptr<StatusNotifierItem>> create_status_notifier_item(const Identity& identity,
                                                                        const TrayIconSpec& spec,
                                                                        NativeTrayEvents events) {
    auto content = item_content(identity, spec);
    if (!content) return std::unexpected(content.error());
    auto item = std::make_unique<Item>(std::move(*content), std::move(events));
    if (auto started = item->start(); !started) return std::unexpected(started.error());
    return item;
}

}  // namespace selvaro::shell::gtk

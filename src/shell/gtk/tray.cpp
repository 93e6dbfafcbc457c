/*
 * Puts a tray icon and its menu on the session bus and passes what the user does with them to the
 * program's handlers. Creation checks and converts the texts, pixels and menu first, then opens
 * the bus connection, exports two objects and asks for a bus name. From there GLib callbacks drive
 * the item: bus calls are answered from content fixed at creation, and name and watcher events
 * lead to registration and keep the host flag current. Callbacks find the item through a token
 * that expires on destruction, so creation, callbacks and destruction belong on one thread.
 */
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

#include "shell/gtk/dbus_menu.h"
#include "shell/gtk/dbus_object.h"
#include "shell/gtk/gobject_ptr.h"

namespace selvaro::shell::gtk {
namespace {

constexpr const char* ItemPath = "/StatusNotifierItem";
constexpr const char* ItemInterface = "org.kde.StatusNotifierItem";
// Used twice: the menu object is exported here, and the "Menu" property tells the host to look
// here. The two must stay equal or the host finds no menu.
constexpr const char* MenuPath = "/MenuBar";
constexpr const char* MenuInterface = "com.canonical.dbusmenu";
constexpr const char* WatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* WatcherPath = "/StatusNotifierWatcher";
constexpr const char* WatcherInterface = "org.kde.StatusNotifierWatcher";
constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* HostProperty = "IsStatusNotifierHostRegistered";
constexpr const char* InvalidArgsError = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr const char* FailedError = "org.freedesktop.DBus.Error.Failed";

class Item final : public StatusNotifierItem {
public:
    // What the host may ask about, fixed for the item's life. item_content() fills it after
    // checking that the texts are UTF-8 and that the pixel data matches the size, so the property
    // code uses it without further checks.
    struct Content {
        std::string identifier;
        std::string title;
        std::string tooltip;
        std::uint32_t icon_width = 0;
        std::uint32_t icon_height = 0;
        std::vector<std::uint8_t> icon_argb;  // network byte order, one pixel after another
        bool item_is_menu = true;
    };

    // alive_ stores the address of this object, which is why the item can be neither copied nor
    // moved. Nothing touches the bus until start() is called, because a constructor could not
    // report a Status.
    Item(Content content, DbusMenu menu, NativeTrayEvents events)
        : content_(std::move(content)),
          menu_(std::move(menu)),
          events_(std::move(events)),
          alive_(std::make_shared<Item*>(this)) {}
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item() override;

    Status start();
    bool host_present() const override { return host_present_; }

private:
    // Callbacks reach the item through a weak token, so a callback GLib has
    // already queued when the item goes away finds nothing instead of a dangling pointer.
    using Token = std::weak_ptr<Item*>;
    // GLib takes a plain pointer as user data, so each registration gets a heap-allocated weak
    // pointer of its own. It is freed by drop_token(), or by on_host_reply() for a pending call.
    gpointer new_token() const { return new Token(alive_); }
    static void drop_token(gpointer token) { delete static_cast<Token*>(token); }
    // Locking keeps alive the small cell that holds the pointer, not the item itself. The returned
    // pointer therefore holds good only as long as nothing on another thread destroys the item,
    // and must not be used after a handler of the program has run.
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
    static const GDBusInterfaceVTable VTable;

    Status connect();
    Status export_object(const char* path, GDBusNodeInfo* description, const char* interface,
                         Registration& registration);
    Registration subscribe(const char* interface, const char* member, const char* arg0);

    Reply item_call(std::string_view method, GVariant* parameters) const;
    GVariant* item_property(std::string_view name) const;
    GVariant* icon_pixmaps() const;


    void watcher_appeared(const gchar* owner);
    void watcher_vanished();
    void watcher_signal(std::string_view sender, std::string_view interface, std::string_view signal,
                        GVariant* parameters);
    void register_with_watcher();
    void query_host();

    Content content_;
    DbusMenu menu_;
    NativeTrayEvents events_;
    // The one lasting owner of the cell the tokens refer to. Resetting it makes resolve() return
    // null for every token at once.
    std::shared_ptr<Item*> alive_;

    std::string bus_name_;
    // Declared before the registrations because their cleanup uses this connection through a raw
    // pointer: members are destroyed in reverse order, so the connection outlasts them even
    // without the explicit resets in the destructor.
    GObjectPtr<GDBusConnection> connection_;
    GNodeInfoPtr item_info_;
    GNodeInfoPtr menu_info_;
    Registration item_object_;
    Registration menu_object_;
    Registration host_signals_;
    Registration property_signals_;
    Registration name_;
    Registration watch_;

    // One of the two conditions for registering with a watcher; a known watcher_owner_ is the
    // other.
    bool name_owned_ = false;
    std::string watcher_owner_;        // unique bus name of the watcher; empty while none exists
    GObjectPtr<GCancellable> watcher_calls_;  // calls to the current watcher, cancelled when it goes
    // The last known answer, not a live query: it is set from the watcher's signals and replies,
    // and is false while no watcher exists.
    bool host_present_ = false;
};

// One table serves both exported objects; the callbacks tell them apart by interface name. The
// null entry is the property setter: the item's properties cannot be written over the bus.
const GDBusInterfaceVTable Item::VTable = {&Item::on_method_call, &Item::on_get_property, nullptr, {}};

Item::~Item() {
    // First of all, so that a callback which still runs during or after the steps below finds no
    // item.
    alive_.reset();
    // A cancelled call still gets its callback later from the main loop. on_host_reply() then
    // frees its token and leaves without using the item.
    if (watcher_calls_) g_cancellable_cancel(watcher_calls_.get());
    watch_.reset();
    host_signals_.reset();
    property_signals_.reset();
    // The name goes before the objects, the reverse of start(), so nobody can reach a
    // half-dismantled item under it. Both must be released while the connection is still open.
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
    // Looked up separately because g_bus_get_sync() would return the connection shared by the
    // whole process.
    const GCharsPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!address) return fail("tray icon: no session bus: " + message_of(error));

    // The first error, if there was one, now belongs to the smart pointer. GLib expects the error
    // slot to be null on entry, so it is cleared before it is used again.
    raw_error = nullptr;
    // The message-bus flag makes GIO send the Hello call, without which the bus would neither
    // assign a unique name nor route messages. Unlike the shared connection, one made this way
    // does not end the process when the bus goes away.
    connection_.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    error.reset(raw_error);
    if (!connection_) return fail("tray icon: cannot connect to the session bus: " + message_of(error));
    return {};
}

Status Item::export_object(const char* path, GDBusNodeInfo* description, const char* interface,
                           Registration& registration) {
    // Borrowed from the parsed description, which the item keeps in item_info_ or menu_info_.
    GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(description, interface);
    GError* raw_error = nullptr;
    const guint id = g_dbus_connection_register_object(connection_.get(), path, info, &VTable, new_token(),
                                                       &Item::drop_token, &raw_error);
    const GErrorPtr error(raw_error);
    if (id == 0) return fail(std::string("tray icon: cannot export ") + path + ": " + message_of(error));
    // The cleanup captures the connection without a reference of its own, so a registration has to
    // be reset before connection_ is. Assigning to the caller's field makes the export last until
    // that field is reset.
    registration = Registration(id, [connection = connection_.get()](gulong registered) {
        g_dbus_connection_unregister_object(connection, static_cast<guint>(registered));
    });
    return {};
}

// A null member matches all signals of the interface. arg0 compares the first argument, which for
// PropertiesChanged is the name of the interface whose properties changed, so changes to other
// interfaces do not wake the item.
Registration Item::subscribe(const char* interface, const char* member, const char* arg0) {
    // Any sender: the callback keeps only what the current watcher sends.
    const guint id = g_dbus_connection_signal_subscribe(connection_.get(), nullptr, interface, member, WatcherPath,
                                                        arg0, G_DBUS_SIGNAL_FLAGS_NONE, &Item::on_watcher_signal,
                                                        new_token(), &Item::drop_token);
    return signal_subscription(connection_.get(), id);
}

// Each step may return early with an error. What was set up until then is undone by the
// destructor, since the caller drops the item on failure.
Status Item::start() {
    SELVARO_TRY(connect());

    for (auto [description, xml] : {std::pair{&item_info_, StatusNotifierItemXml}, std::pair{&menu_info_, DbusMenuXml}}) {
        GError* raw_error = nullptr;
        // The temporary string supplies the terminating zero the parser needs; it lives until the
        // end of this statement, which is long enough.
        description->reset(g_dbus_node_info_new_for_xml(std::string(xml).c_str(), &raw_error));
        const GErrorPtr error(raw_error);
        if (!*description) return fail("tray icon: bad interface description: " + message_of(error));
    }

    // Everything is in place before the name is taken, so a watcher or host
    // reacting to the name finds a complete item.
    SELVARO_TRY(export_object(ItemPath, item_info_.get(), ItemInterface, item_object_));
    SELVARO_TRY(export_object(MenuPath, menu_info_.get(), MenuInterface, menu_object_));
    // Subscribed before the watcher is watched, so a host that comes or goes after query_host()
    // has asked is still noticed.
    host_signals_ = subscribe(WatcherInterface, nullptr, nullptr);
    property_signals_ = subscribe(PropertiesInterface, "PropertiesChanged", WatcherInterface);

    // Shared by all items of the process and counted up before use, so numbers start at 1 and are
    // not reused: in process 4711 the first two items are called org.kde.StatusNotifierItem-4711-1
    // and -4711-2.
    static std::atomic<unsigned> items_created{0};
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++items_created);
    // Without queueing, a name that is already taken is reported through on_name_lost() instead of
    // being granted at some later time.
    name_ = Registration(g_bus_own_name_on_connection(connection_.get(), bus_name_.c_str(),
                                                      G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &Item::on_name_acquired,
                                                      &Item::on_name_lost, new_token(), &Item::drop_token),
                         g_bus_unown_name);
    // The watcher may be reported before or after the name is acquired. Both callbacks try to
    // register, and the later of the two succeeds.
    watch_ = Registration(g_bus_watch_name_on_connection(connection_.get(), WatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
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
        // A method call needs exactly one answer, and giving it uses up the invocation. So each
        // branch that answers with an error returns at once.
        g_dbus_method_invocation_return_dbus_error(invocation, FailedError, "the tray icon is gone");
        return;
    }
    Reply reply;
    NativeTrayEvents events;
    // An exception must not travel through GLib's C code, so it is turned into a D-Bus error here.
    try {
        // Two interfaces are exported with this callback, so whatever is not the item's belongs to
        // the menu.
        reply = std::string_view(interface) == ItemInterface ? self->item_call(method, parameters)
                                                              : self->menu_.call(method, parameters);
        // Copied: a handler may end the program's tray, and with it this item.
        events = self->events_;
    } catch (...) {
        g_dbus_method_invocation_return_dbus_error(invocation, FailedError, "the tray icon could not answer");
        return;
    }
    if (reply.invalid_args) {
        g_dbus_method_invocation_return_dbus_error(invocation, InvalidArgsError, reply.invalid_args->c_str());
        return;
    }
    // A null value, as Scroll leaves it, stands for a reply without results.
    g_dbus_method_invocation_return_value(invocation, reply.value.get());

    // The caller has its answer before the program reacts; the item is not touched from here on.
    if (reply.delivery.pointer && events.pointer) events.pointer(*reply.delivery.pointer);
    // One call may report several entries. They are handed on in order from the local copies,
    // which outlive the item if an earlier handler destroys it.
    for (const auto& id : reply.delivery.menu_ids)
        if (events.menu) events.menu(id);
}

GVariant* Item::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                const gchar* property, GError** error, gpointer token) {
    const Item* self = resolve(token);
    GVariant* value = nullptr;
    if (self) {
        try {
            value = std::string_view(interface) == ItemInterface ? self->item_property(property)
                                                                  : self->menu_.property(property);
        } catch (...) {
            value = nullptr;
        }
    }
    // GDBus requires an error whenever null is returned. An unknown property, a destroyed item and
    // an exception all end up here.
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
    // Also called when the name could not be taken in the first place. It stops registration with
    // later watchers until the name is acquired.
    if (Item* self = resolve(token)) self->name_owned_ = false;
}

void Item::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer token) {
    if (Item* self = resolve(token)) {
        // Copying the owner's name may throw halfway through. Falling back to the state without a
        // watcher keeps the owner, the cancellable and the host flag consistent with each other.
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
            // GIO may pass a null sender, which a string_view cannot be built from. The empty
            // replacement matches no watcher, so such a signal is dropped.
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
    // The result has to be collected even though it is not used. Nothing here touches the item, so
    // this call is made without a token.
    const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    const GErrorPtr error(raw_error);
}

void Item::on_host_reply(GObject* source, GAsyncResult* result, gpointer token) {
    // An asynchronous call has no destroy notification for its user data, so the callback, which
    // runs once even after cancellation, takes ownership and frees the token on every return.
    const std::unique_ptr<Token> owned_token(static_cast<Token*>(token));
    GError* raw_error = nullptr;
    const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
    const GErrorPtr error(raw_error);
    // Checked before the flag is written: by now host_present_ may describe a newer watcher. Other
    // errors go on and count as no host.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // that watcher is gone
    Item* self = resolve(token);
    if (!self) return;
    bool registered = false;
    if (reply) {
        GVariant* raw_value = nullptr;
        // The call asked for a "(v)" reply, so this unpacking fits. The variant inside can hold
        // any type, hence the check before it is read as a boolean.
        g_variant_get(reply.get(), "(v)", &raw_value);
        const GVariantPtr value(raw_value);
        registered = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
    }
    self->host_present_ = registered;
}

// ---- the watcher ----------------------------------------------------------------

void Item::watcher_appeared(const gchar* owner) {
    // Calls to an earlier watcher must not report into the new one's state. A cancelled object
    // stays cancelled, so the new watcher gets a fresh one.
    if (watcher_calls_) g_cancellable_cancel(watcher_calls_.get());
    watcher_calls_.reset(g_cancellable_new());
    // Stored before the two calls below, which both send to this address and do nothing while it
    // is empty.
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
    // The subscriptions accept any sender, so this is where signals from other bus clients are
    // dropped. Without a known watcher nothing is accepted.
    if (watcher_owner_.empty() || sender != watcher_owner_) return;
    if (interface == WatcherInterface) {
        if (signal == "StatusNotifierHostRegistered") {
            host_present_ = true;
        } else if (signal == "StatusNotifierHostUnregistered") {
            // The signal tells that one host left, not whether others remain, so the flag keeps
            // its value until the watcher has answered.
            query_host();  // other hosts may still be there
        }
        return;
    }
    // GDBus does not check signal arguments against a description. Reading children 1 and 2 as a
    // dictionary and a string list relies on this test.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const GVariantPtr changed(g_variant_get_child_value(parameters, 1));
    gboolean registered = FALSE;
    // The sender may include the new value or just declare the old one invalid. With a boolean in
    // the dictionary the flag is set without a further call; if it is missing or of another type,
    // the list of invalidated names decides whether to ask.
    if (g_variant_lookup(changed.get(), HostProperty, "b", &registered)) {
        host_present_ = registered;
        return;
    }
    const GVariantPtr invalidated(g_variant_get_child_value(parameters, 2));
    const auto names = strings_of(invalidated.get());
    if (std::ranges::find(names, HostProperty) != names.end()) query_host();
}

void Item::register_with_watcher() {
    // Called when the name is acquired and when a watcher appears, and it sends only once both
    // have happened. A watcher that restarts later gets a registration of its own this way.
    if (!name_owned_ || watcher_owner_.empty()) return;
    // Addressed to the watcher's unique name, so the call cannot reach a successor, and without
    // auto-start, so it does not launch a watcher. The timeout of -1 is GIO's default.
    g_dbus_connection_call(connection_.get(), watcher_owner_.c_str(), WatcherPath, WatcherInterface,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, watcher_calls_.get(), &Item::on_register_reply,
                           nullptr);
}

void Item::query_host() {
    if (watcher_owner_.empty()) return;
    // The new token passes to on_host_reply(), which has to free it.
    g_dbus_connection_call(connection_.get(), watcher_owner_.c_str(), WatcherPath, PropertiesInterface, "Get",
                           g_variant_new("(ss)", WatcherInterface, HostProperty), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, watcher_calls_.get(), &Item::on_host_reply,
                           new_token());
}

// ---- org.kde.StatusNotifierItem ----------------------------------------------------

Reply Item::item_call(std::string_view method, GVariant* parameters) const {
    // Returns before the unpacking below because Scroll's arguments are an amount and a direction,
    // not two coordinates.
    if (method == "Scroll") return {};
    gint32 x = 0;
    gint32 y = 0;
    // Relies on GDBus having compared the arguments with the exported description before the
    // callback runs; this format needs exactly two 32-bit integers.
    g_variant_get(parameters, "(ii)", &x, &y);
    // The starting values are those for Activate: Activate(10, 20) becomes the release of the left
    // button at x 10, y 20. The other methods change just the button.
    TrayPointerEvent event{.kind = TrayPointerEvent::Kind::Click, .button = MouseButton::Left,
                           .state = ButtonState::Up, .x = x, .y = y};
    if (method == "SecondaryActivate") {
        event.button = MouseButton::Middle;
    } else if (method == "ContextMenu") {
        event.button = MouseButton::Right;  // the host opens the menu itself
    }
    // Nothing is sent to the program here; on_method_call() does that once the caller has its
    // reply.
    return deliver({.pointer = event, .menu_ids = {}});
}

GVariant* Item::icon_pixmaps() const {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    // An image of 0 x 0 pixels passes the size check with no data. It gives an empty list, which
    // still has the type the property needs.
    if (!content_.icon_argb.empty()) {
        // The casts lose nothing, since argb_pixels() limits both sides to the signed 32-bit
        // range. The pixels are copied into the variant, so a reply does not depend on the item's
        // life.
        g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(content_.icon_width),
                              static_cast<gint32>(content_.icon_height),
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, content_.icon_argb.data(),
                                                        content_.icon_argb.size(), 1));
    }
    return g_variant_builder_end(&pixmaps);
}

// Values are returned as new floating references that GDBus takes over. Null means the name is
// unknown, and on_get_property() turns it into an error.
GVariant* Item::item_property(std::string_view name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(content_.identifier.c_str());
    if (name == "Title") return g_variant_new_string(content_.title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string("");
    if (name == "IconPixmap") return icon_pixmaps();
    if (name == "ToolTip") {
        // An empty array has no element to take its type from, so the type is given explicitly.
        GVariant* no_icon = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        return g_variant_new("(s@a(iiay)ss)", "", no_icon, content_.tooltip.c_str(), "");
    }
    // When true, it asks the host to open the menu on a left click instead of sending Activate, so
    // the program may see no left-button event.
    if (name == "ItemIsMenu") return g_variant_new_boolean(content_.item_is_menu);
    if (name == "Menu") return g_variant_new_object_path(MenuPath);
    return nullptr;
}

// ---- creation -------------------------------------------------------------------------

Result<std::vector<std::uint8_t>> argb_pixels(const Icon& icon) {
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits, and an empty buffer would
    // then pass as a match.
    const std::uint64_t pixels = std::uint64_t{icon.width} * icon.height;
    // The side limits come first because they keep the last product in range: with both sides at
    // 2147483647, four bytes per pixel still fit into 64 bits.
    if (icon.width > G_MAXINT32 || icon.height > G_MAXINT32 || icon.rgba.size() != pixels * 4)
        return fail("tray icon: the image is not " + std::to_string(icon.width) + " x " +
                    std::to_string(icon.height) + " RGBA pixels");
    std::vector<std::uint8_t> argb(icon.rgba.size());
    // The size is a multiple of four by the check above, so the last step stays inside the buffer.
    // A pixel 10, 20, 30 with alpha 255 becomes 255, 10, 20, 30.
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
        // D-Bus strings must be UTF-8. Checking once at creation gives the caller an error, where
        // a property read later could only fail towards the host.
        if (!valid_text(text)) return fail("tray icon: a text is not valid UTF-8");
    }
    auto argb = SELVARO_TRY(argb_pixels(spec.icon));

    Item::Content content{.identifier = identity.identifier,
                          .title = identity.product_name,
                          .tooltip = spec.tooltip,
                          .icon_width = spec.icon.width,
                          .icon_height = spec.icon.height,
                          .icon_argb = std::move(argb),
                          .item_is_menu = spec.menu_on_left_click};
    return content;
}

Result<DbusMenu> menu_of(const Menu& menu) {
    // Menu entries are numbered with signed 32-bit integers on the bus, so a longer list could not
    // be addressed.
    if (menu.items.size() > static_cast<std::size_t>(G_MAXINT32)) return fail("tray icon: the menu has too many items");
    std::vector<DbusMenu::Entry> entries;
    for (const MenuItem& item : menu.items) {
        if (!valid_text(item.text)) return fail("tray icon: the text of menu item " + item.id + " is not valid UTF-8");
        // Entries keep the order of the menu and carry the program's own id, the one later handed
        // to the menu handler.
        entries.push_back({.id = item.id, .label = menu_label(item.text), .enabled = item.enabled});
    }
    return DbusMenu(std::move(entries));
}

}  // namespace

Result<std::unique_ptr<StatusNotifierItem>> create_status_notifier_item(const Identity& identity,
                                                                        const TrayIconSpec& spec,
                                                                        NativeTrayEvents events) {
    // Content and menu are checked before the item exists, so invalid input fails without a
    // connection being opened.
    auto content = SELVARO_TRY(item_content(identity, spec));
    auto menu = SELVARO_TRY(menu_of(spec.menu));
    auto item = std::make_unique<Item>(std::move(content), std::move(menu), std::move(events));
    // On failure the unique pointer destroys the item, which releases whatever start() had already
    // set up.
    SELVARO_TRY(item->start());
    return item;
}

}  // namespace selvaro::shell::gtk

/*
 * Gets global shortcuts from the desktop portal over D-Bus. open_portal_session finds the portal
 * with blocking calls, then starts a chain that goes on in callbacks: CreateSession, its Response,
 * BindShortcuts, its Response, then key signals. Both methods go through call_with_request, which
 * follows one request at a time in request_ and on_response_. session_ gates the rest: while it is
 * empty, portal signals are ignored and there is nothing to close. Outcomes after the start reach
 * the caller through answered, keys through report.
 */
#include "shell/gtk/portal_shortcuts.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/dbus_limits.h"
#include "shell/gtk/gobject_ptr.h"

namespace selvaro::shell::gtk {
namespace {

constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* ShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* RequestInterface = "org.freedesktop.portal.Request";
constexpr const char* SessionInterface = "org.freedesktop.portal.Session";
constexpr std::uint32_t ResponseSuccess = 0;
constexpr std::uint32_t ResponseCancelled = 1;

// The part of a request or session path that names the caller: its unique bus
// name without the leading colon, dots made underscores.
std::string sender_path_element(std::string_view unique_name) {
    // For example, ":1.42" becomes "1_42".
    std::string element(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
    std::ranges::replace(element, '.', '_');
    return element;
}

using Answer = PortalSessionReport::Kind;

// One session of the portal with the shortcuts bound in it.
class PortalShortcutGrab final : public ShortcutGrab {
public:
    // Takes over the caller's reference to bus. The subscription names no signal, so one handler
    // gets Activated, Deactivated and ShortcutsChanged alike. It starts before there is a session;
    // on_portal_signal drops what comes until session_ is set.
    PortalShortcutGrab(GDBusConnection* bus, std::string portal_owner, std::vector<ShortcutBinding> shortcuts,
                       KeyReporter report, PortalSessionReporter answered)
        : bus_(bus),
          portal_owner_(std::move(portal_owner)),
          sender_(sender_path_element(g_dbus_connection_get_unique_name(bus))),
          shortcuts_(std::move(shortcuts)),
          report_(std::move(report)),
          answered_(std::move(answered)),
          cancellable_(g_cancellable_new()) {
        // Only the portal's own connection may speak for it: signals from
        // anyone else, even sent straight to this connection, are not matched.
        portal_signals_ = signal_subscription(
            bus_.get(), g_dbus_connection_signal_subscribe(bus_.get(), portal_owner_.c_str(), ShortcutsInterface,
                                                           nullptr, PortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &PortalShortcutGrab::on_portal_signal, this, nullptr));
    }

    // The subscriptions and the pending call hold this as their data pointer, so the object has to
    // stay at one address.
    PortalShortcutGrab(const PortalShortcutGrab&) = delete;
    PortalShortcutGrab& operator=(const PortalShortcutGrab&) = delete;

    // Cancelling comes first: on_request_made still runs for a pending call, sees the cancelled
    // error and returns before it touches the destroyed object. Close is sent without the
    // cancellable, which would stop it, and without a callback, since nobody is left to hear the
    // answer.
    ~PortalShortcutGrab() override {
        g_cancellable_cancel(cancellable_.get());
        end_request();
        portal_signals_.reset();
        session_signal_.reset();
        if (!session_.empty())
            g_dbus_connection_call(bus_.get(), portal_owner_.c_str(), session_.c_str(), SessionInterface, "Close",
                                   nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    // Starts the chain and returns at once; on_session_created carries on when the portal
    // responds. The session token only proposes a name: the handle used later is the one in the
    // portal's results.
    void create_session() {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(next_token("session").c_str()));
        call_with_request("CreateSession", &options, [](GVariantBuilder* options) {
            return g_variant_new("(a{sv})", options);
        }, [this](std::uint32_t response, GVariant* results) { on_session_created(response, results); });
    }

private:
    using ResponseHandler = std::function<void(std::uint32_t response, GVariant* results)>;

    // Tokens name the request and session objects of this process's bus
    // connection, which every session shares: numbered across them, so that
    // a new session never takes the path of a closed one. Loop thread only.
    static std::string next_token(std::string_view what) {
        // One counter serves both kinds of token. The first grab of a process uses
        // selvaro_session1 and selvaro_request2 for CreateSession, then selvaro_request3 for
        // BindShortcuts.
        static unsigned tokens = 0;
        return "selvaro_" + std::string(what) + std::to_string(++tokens);
    }

    // Calls a method that answers through a Request object: subscribes to the
    // request's Response first, so that no answer can come before we listen.
    void call_with_request(const char* method, GVariantBuilder* options,
                           const std::function<GVariant*(GVariantBuilder*)>& parameters, ResponseHandler handler) {
        const std::string token = next_token("request");
        g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        // The path is worked out before the call is made. With the bus name ":1.42" and the second
        // token it is /org/freedesktop/portal/desktop/request/1_42/selvaro_request2.
        listen_for_response(std::string(PortalPath) + "/request/" + sender_ + "/" + token, std::move(handler));
        method_ = method;
        // parameters runs once, before this statement ends, so the caller's builder may live on
        // its stack. The variant it returns is floating and is taken over by the call.
        g_dbus_connection_call(bus_.get(), portal_owner_.c_str(), PortalPath, ShortcutsInterface, method,
                               parameters(options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1,
                               cancellable_.get(), &PortalShortcutGrab::on_request_made, this);
    }

    // Replaces whatever request was listened for. handler is taken by value because end_request
    // clears on_response_, which is where on_request_made moves it from.
    void listen_for_response(std::string path, ResponseHandler handler) {
        end_request();
        request_ = std::move(path);
        on_response_ = std::move(handler);
        response_signal_ = signal_subscription(
            bus_.get(), g_dbus_connection_signal_subscribe(bus_.get(), portal_owner_.c_str(), RequestInterface,
                                                           "Response", request_.c_str(), nullptr,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, &PortalShortcutGrab::on_response,
                                                           this, nullptr));
    }

    // An empty on_response_ means that no answer is awaited; on_response and on_request_made both
    // test for it.
    void end_request() {
        response_signal_.reset();
        on_response_ = nullptr;
    }

    // The method's direct reply, which carries only the path of the Request object. The outcome
    // comes separately, in on_response.
    static void on_request_made(GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw_error = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
        GErrorPtr error(raw_error);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the grab is gone
        auto* self = static_cast<PortalShortcutGrab*>(data);
        if (!reply) {
            // No Response will follow a refused call, so the listening stops before the failure is
            // reported.
            self->end_request();
            return self->answered_({.kind = Answer::Failed,
                                    .reason = "the desktop portal refused " + self->method_ + ": " +
                                              message_of(error)});
        }
        // Portals older than the request tokens answer under a path of their own.
        const char* path = nullptr;
        g_variant_get(reply.get(), "(&o)", &path);
        if (self->on_response_ && self->request_ != path) self->listen_for_response(path, std::move(self->on_response_));
    }

    static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GVariant* parameters, gpointer data) {
        auto* self = static_cast<PortalShortcutGrab*>(data);
        // The type is checked first because g_variant_get requires a format that fits the value.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")) || !self->on_response_) return;
        std::uint32_t response = 0;
        GVariant* raw_results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &raw_results);
        GVariantPtr results(raw_results);
        // Taken before the call: the handler may start the next request.
        ResponseHandler handler = std::move(self->on_response_);
        // Ended before the handler runs, not after: on_session_created starts BindShortcuts, and
        // ending the request afterwards would drop that new subscription.
        self->end_request();
        handler(response, results.get());
    }

    void on_session_created(std::uint32_t response, GVariant* results) {
        // Looked up without an expected type, so that a handle sent as a string and one sent as an
        // object path are both accepted; g_variant_get_string reads either.
        GVariantPtr handle(g_variant_lookup_value(results, "session_handle", nullptr));
        const bool has_handle = handle && (g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                                           g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH));
        // A cancelled response counts as a failure here; only on_bound reports it as declined.
        if (response != ResponseSuccess || !has_handle)
            return answered_({.kind = Answer::Failed,
                              .reason = "the desktop portal gave no global-shortcuts session (response " +
                                        std::to_string(response) + ")"});
        // Set before bind_shortcuts, whose parameters name the session. From here on portal
        // signals are let through and the destructor has a session to close.
        session_ = g_variant_get_string(handle.get(), nullptr);
        // Only the portal's own connection may close it.
        session_signal_ = signal_subscription(
            bus_.get(), g_dbus_connection_signal_subscribe(bus_.get(), portal_owner_.c_str(), SessionInterface,
                                                           "Closed", session_.c_str(), nullptr,
                                                           G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &PortalShortcutGrab::on_session_closed, this, nullptr));
        bind_shortcuts();
    }

    static void on_session_closed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                                  gpointer data) {
        auto* self = static_cast<PortalShortcutGrab*>(data);
        if (self->session_.empty()) return;
        // Closed already: nothing for the destructor to close.
        self->session_.clear();
        self->session_signal_.reset();
        // A BindShortcuts still under way gets no handler call any more: the closing is its
        // outcome, reported as ClosedUnbound while bound_ is false and as ClosedBound after.
        self->end_request();
        self->answered_({.kind = self->bound_ ? Answer::ClosedBound : Answer::ClosedUnbound});
    }

    // Offers every shortcut under its own id, with its keys as a preference only. What the portal
    // really bound is learned from the response, and may differ.
    void bind_shortcuts() {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        for (const auto& shortcut : shortcuts_) {
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&properties, "{sv}", "description",
                                  g_variant_new_string(shortcut.description.c_str()));
            g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                                  g_variant_new_string(shortcut_trigger(shortcut.keys).c_str()));
            g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &properties);
        }
        GVariant* shortcuts = g_variant_builder_end(&list);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        // shortcuts is a floating variant that "@" hands over to the tuple. This works because
        // call_with_request calls the function exactly once and before it returns.
        call_with_request("BindShortcuts", &options, [this, shortcuts](GVariantBuilder* options) {
            return g_variant_new("(o@a(sa{sv})sa{sv})", session_.c_str(), shortcuts, "", options);
        }, [this](std::uint32_t response, GVariant* results) { on_bound(response, results); });
    }

    void on_bound(std::uint32_t response, GVariant* results) {
        if (response == ResponseCancelled) return answered_({.kind = Answer::Declined});
        if (response != ResponseSuccess)
            return answered_(
                {.kind = Answer::Failed,
                 .reason = "the global shortcuts were not bound: the desktop portal answered with a failure"});
        bound_ = true;
        // Null when the results hold no list of this type; report_bound then gives each shortcut
        // an empty trigger.
        GVariantPtr bound(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
        report_bound(bound.get());
    }

    // The shortcuts as the portal now binds them: an id it leaves out, or
    // gives an empty trigger, has no keys.
    void report_bound(GVariant* bound) {
        PortalSessionReport report{.kind = Answer::Bound};
        // Goes through our shortcuts, not the portal's list, so that triggers has one entry per
        // shortcut in the same order. If a and b were asked for and only b comes back with
        // "Ctrl+B", the result is {"", "Ctrl+B"}. Ids we did not ask for are passed over.
        for (const auto& shortcut : shortcuts_) {
            std::string trigger;
            if (bound) {
                GVariantIter iter;
                g_variant_iter_init(&iter, bound);
                const char* id = nullptr;
                GVariant* properties = nullptr;
                // g_variant_iter_loop releases properties on each further step and at the end, so
                // the loop must run out: a break would leak the current one. If an id occurs
                // twice, the last entry counts.
                while (g_variant_iter_loop(&iter, "(&s@a{sv})", &id, &properties)) {
                    if (shortcut.id != id) continue;
                    const char* description = nullptr;
                    // The text points into properties and is copied into trigger before the next
                    // step releases it. The placeholder keeps a shortcut that is bound but not
                    // described apart from one without keys, whose trigger is empty.
                    trigger = g_variant_lookup(properties, "trigger_description", "&s", &description)
                                  ? description
                                  : "(no description)";
                }
            }
            report.triggers.push_back(std::move(trigger));
        }
        answered_(report);
    }

    static void on_portal_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                 GVariant* parameters, gpointer data) {
        static_cast<PortalShortcutGrab*>(data)->on_portal_signal(signal, parameters);
    }

    // Handles a change of the bindings and the two key signals; other signals of the interface are
    // ignored. Each signal names its session, and one for another session on this connection is
    // dropped.
    void on_portal_signal(std::string_view signal, GVariant* parameters) {
        if (session_.empty()) return;
        if (signal == "ShortcutsChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) {
            const char* session = nullptr;
            GVariant* raw_bound = nullptr;
            g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &raw_bound);
            GVariantPtr bound(raw_bound);
            if (session_ == session) report_bound(bound.get());
            return;
        }
        const bool activated = signal == "Activated";
        if (!activated && signal != "Deactivated") return;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        const char* session = nullptr;
        const char* id = nullptr;
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
        if (session_ != session) return;
        // The caller knows a shortcut by its position in the list it passed in, so the id is
        // turned back into that index. An unknown id is ignored.
        const auto found = std::ranges::find(shortcuts_, std::string_view(id), &ShortcutBinding::id);
        if (found == shortcuts_.end()) return;
        // Copied: the report may end the program's grab, and with it this object.
        const KeyReporter report = report_;
        // The desktop delivers the keys typed after an activation itself.
        (void)report(static_cast<std::size_t>(found - shortcuts_.begin()), activated ? KeyReport::Down : KeyReport::Up);
    }

    GObjectPtr<GDBusConnection> bus_;
    std::string portal_owner_;  // the portal's unique bus name
    std::string sender_;
    // Its order must not change: key reports and the triggers of a Bound report refer to shortcuts
    // by position.
    std::vector<ShortcutBinding> shortcuts_;
    KeyReporter report_;
    // Can be called more than once: after the binding, on each later change of it, and when the
    // session closes.
    PortalSessionReporter answered_;
    GObjectPtr<GCancellable> cancellable_;
    Registration portal_signals_;
    std::string session_;  // empty until the portal has made the session, and once it has closed it
    Registration session_signal_;
    bool bound_ = false;   // the portal has answered the binding of the shortcuts
    std::string method_;   // of the request under way, for messages
    std::string request_;  // its path
    Registration response_signal_;
    ResponseHandler on_response_;
};

// The unique bus name of a portal that offers GlobalShortcuts, or why there
// is none. Asking may start the portal, which is quick: one that does not
// answer within the limit counts as absent.
Result<std::string> find_portal(GDBusConnection* bus) {
    GError* raw_error = nullptr;
    // Reading the interface's version starts the portal when it is not yet running.
    GVariantPtr version(g_dbus_connection_call_sync(
        bus, PortalName, PortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", ShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        BlockingCallLimitMs, nullptr, &raw_error));
    GErrorPtr error(raw_error);
    // Only the success of the call matters; the version number is not read.
    if (!version) return fail("no desktop portal with global shortcuts on the session bus: " + message_of(error));
    // Asked second, once the portal is running and owns its name. The result, such as ":1.42",
    // stands for that one connection, so the grab's calls and subscriptions do not pass to a
    // portal that takes the name later.
    GVariantPtr owner(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", PortalName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, BlockingCallLimitMs, nullptr,
        &raw_error));
    error.reset(raw_error);
    if (!owner) return fail("the desktop portal left the session bus: " + message_of(error));
    const char* name = nullptr;
    g_variant_get(owner.get(), "(&s)", &name);
    return std::string(name);
}

}  // namespace

// Reads the environment rather than GDK, which this backend restricts to X11 and which therefore
// shows an X display under XWayland too. A WAYLAND_DISPLAY that is set but empty does not count.
bool is_wayland_session() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string_view(type) == "wayland");
}

// A missing bus or portal is returned as an error, and answered is not called for it. Success
// means only that CreateSession is on its way. The two portal lookups block the caller, each for
// at most BlockingCallLimitMs.
Result<std::unique_ptr<ShortcutGrab>> open_portal_session(const std::vector<ShortcutBinding>& shortcuts,
                                                          KeyReporter report, PortalSessionReporter answered) {
    GError* raw_error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (!bus) return fail("no session bus: " + message_of(error));
    // Holds the reference in case find_portal fails and SELVARO_TRY returns early; otherwise
    // release passes it on to the grab.
    GObjectPtr<GDBusConnection> owned_bus(bus);
    std::string portal = SELVARO_TRY(find_portal(bus));
    auto session = std::make_unique<PortalShortcutGrab>(owned_bus.release(), std::move(portal), shortcuts,
                                                        std::move(report), std::move(answered));
    session->create_session();
    return session;
}

}  // namespace selvaro::shell::gtk

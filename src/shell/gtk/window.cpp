#include "shell/gtk/window.h"

#include "shell/gtk/bridge.h"
#include "shell/gtk/file_drop.h"
#include "shell/gtk/find_bar.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/input_method.h"
#include "shell/gtk/paste_image.h"
#include "shell/gtk/proxy_sign_in.h"
#include "shell/gtk/web_process_messages.h"
#include "shell/page_recovery.h"
#include "shell/window_policy.h"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's Status macro would shadow the shell's Status type.
#undef Status

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/input_hold.h"

namespace selvaro::shell::gtk {
namespace {

// The monitor the user is at, where a new window opens: the one under the pointer.
GdkMonitor* monitor_under_pointer(GdkDisplay* display) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y)) return monitor;
    }
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    return primary ? primary : gdk_display_get_monitor(display, 0);
}

// In application pixels, the units of the window's sizes.
WorkArea work_area_of(GdkMonitor* monitor) {
    if (!monitor) return {};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return {.width = double(area.width), .height = double(area.height)};
}

class GtkNativeWindow final : public NativeWindow {
public:
    // A pop-up's page is loaded by the engine, which says when it is ready to be shown.
    GtkNativeWindow(const WindowConfig& placed, NativeWindowEvents events, WebKitWebView* web_view,
                    const UserTexts& texts, bool popup)
        : events_(std::move(events)), texts_(texts) {
        const WindowConfig config = sized_to_place(placed);
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window_, config.title.c_str());
        // The frame the window manager puts around the window is known once it
        // is on screen, and the size is fitted again then.
        GdkDisplay* display = gdk_display_get_default();
        const WindowConfig fitted = fit_to_work_area(
            config, work_area_of(placed.place ? gdk_display_get_monitor_at_point(display, placed.place->x, placed.place->y)
                                              : monitor_under_pointer(display)));
        gtk_window_set_default_size(window_, static_cast<int>(std::lround(fitted.width)),
                                    static_cast<int>(std::lround(fitted.height)));
        set_minimum_size(fitted);
        requested_size_ = config;
        if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        if (placed.place) gtk_window_move(window_, placed.place->x, placed.place->y);
        if (placed.maximized) gtk_window_maximize(window_);
        gtk_window_set_resizable(window_, config.resizable);
        gtk_window_set_decorated(window_, config.decorations);
        gtk_window_set_keep_above(window_, config.always_on_top);
        always_on_top_ = config.always_on_top;
        gtk_window_set_skip_taskbar_hint(window_, config.skip_taskbar);
        gtk_window_set_skip_pager_hint(window_, config.skip_taskbar);
        gtk_window_set_focus_on_map(window_, config.focus);

        web_view_ = web_view;
        WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
        webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
        GtkWidget* content = GTK_WIDGET(web_view_);
        if (config.find_in_page) {
            content = gtk_overlay_new();
            gtk_container_add(GTK_CONTAINER(content), GTK_WIDGET(web_view_));
            find_bar_ = std::make_unique<FindBar>(GTK_OVERLAY(content), web_view_, texts_);
            gtk_widget_show(content);
        }
        gtk_container_add(GTK_CONTAINER(window_), content);
        // A window that cannot be resized takes its content's size, not its default size.
        if (!config.resizable)
            gtk_widget_set_size_request(GTK_WIDGET(web_view_), static_cast<int>(std::lround(fitted.width)),
                                        static_cast<int>(std::lround(fitted.height)));

        // With the shell's own drop handling on, the window takes what is
        // dropped and reports a file drop; off, the page's own drag and drop
        // gets it, as in a browser.
        if (config.drag_drop_enabled) {
            gtk_drag_dest_unset(GTK_WIDGET(web_view_));
            gtk_drag_dest_set(GTK_WIDGET(window_), GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
            gtk_drag_dest_add_uri_targets(GTK_WIDGET(window_));
            g_signal_connect(window_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
        } else {
            hand_dropped_files_to_the_page(web_view_);
        }

        g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
        // A window that holds what is typed until its page can take it: its
        // key handlers go first, so held keys reach no other handler.
        if (events_.key_hold) hold_keys();
        g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
        g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_change), this);
        g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_change), this);
        g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
        g_signal_connect(window_, "map-event", G_CALLBACK(on_first_map_fit), this);

        connect_page_reports();
        if (popup) {
            g_signal_connect(web_view_, "ready-to-show", G_CALLBACK(on_ready_to_show), this);
            g_signal_connect(web_view_, "close", G_CALLBACK(on_page_closed), this);
            g_signal_connect(web_view_, "notify::title", G_CALLBACK(on_title_changed), this);
        } else {
            load(config.url);
        }
        gtk_widget_show(GTK_WIDGET(web_view_));
        if (config.visible) gtk_widget_show(GTK_WIDGET(window_));
        // Once on screen, a window created with the focus is brought in front:
        // the window manager may not give a new window the focus on its own.
        if (config.visible && config.focus)
            g_signal_connect(window_, "map-event", G_CALLBACK(on_first_map), this);
    }

    ~GtkNativeWindow() override { destroy(); }

    WebKitWebView* web_view() const { return web_view_; }

    WindowState state() const override {
        if (!window_) return {};
        GtkWidget* widget = GTK_WIDGET(window_);
        const int scale = gtk_widget_get_scale_factor(widget);
        WindowState state;
        state.title = gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "";
        gtk_window_get_position(window_, &state.x, &state.y);
        int width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        state.inner_width = state.outer_width = width * scale;
        state.inner_height = state.outer_height = height * scale;
        state.x *= scale;
        state.y *= scale;
        state.scale_factor = scale;
        state.visible = gtk_widget_get_visible(widget);
        state.minimized = iconified_;
        state.maximized = gtk_window_is_maximized(window_);
        state.focused = gtk_window_is_active(window_);
        state.decorated = gtk_window_get_decorated(window_);
        state.resizable = gtk_window_get_resizable(window_);
        state.always_on_top = always_on_top_;
        return state;
    }

    Status restore() override {
        if (!window_) return fail("window destroyed");
        gtk_window_deiconify(window_);
        return {};
    }

    Status show() override {
        if (!window_) return fail("window destroyed");
        gtk_widget_show(GTK_WIDGET(window_));
        return {};
    }

    Status bring_to_front() override {
        if (!window_) return fail("window destroyed");
        present();
        return {};
    }

    Status hide() override {
        if (!window_) return fail("window destroyed");
        gtk_widget_hide(GTK_WIDGET(window_));
        return {};
    }

    Status minimize() override {
        if (!window_) return fail("window destroyed");
        gtk_window_iconify(window_);
        return {};
    }

    double zoom_level() const override { return web_view_ ? webkit_web_view_get_zoom_level(web_view_) : 1.0; }

    void set_zoom_level(double level) override {
        if (web_view_) webkit_web_view_set_zoom_level(web_view_, level);
    }

    Rect place() const override {
        Rect place;
        if (!window_) return place;
        gtk_window_get_position(window_, &place.x, &place.y);
        gtk_window_get_size(window_, &place.width, &place.height);
        return place;
    }

    Status move_to(const Rect& place) override {
        if (!window_) return fail("window destroyed");
        gtk_window_move(window_, place.x, place.y);
        // A window that cannot be resized keeps the size its content asks for.
        if (gtk_window_get_resizable(window_)) gtk_window_resize(window_, place.width, place.height);
        return {};
    }

    void load(const std::string& address) override {
        if (!web_view_) return;
        load_starting_ = true;
        webkit_web_view_load_uri(web_view_, address.c_str());
    }

    void reload() override {
        if (!web_view_) return;
        load_starting_ = true;
        webkit_web_view_reload(web_view_);
    }

    // The page's process collects its garbage and gives its free memory back
    // (the program's module in that process does it on this message); the
    // page itself goes on as it was.
    void rest() override {
        if (web_view_)
            webkit_web_view_send_message_to_page(web_view_, webkit_user_message_new(RestMessage, nullptr), nullptr,
                                                 nullptr, nullptr);
    }
    void wake() override {}

    void watch_network() override {
        // The system's network monitor is made on first use, at the cost of a
        // blocking call to the system bus.
        if (network_monitor_) return;
        network_monitor_ = g_network_monitor_get_default();
        g_signal_connect(network_monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
    }

    void stop_holding_keys() override {
        if (!holding_keys_) return;
        holding_keys_ = false;
        if (typing_ready_source_) g_source_remove(std::exchange(typing_ready_source_, 0));
        g_signal_handlers_disconnect_by_func(window_, reinterpret_cast<gpointer>(on_key_to_hold), this);
        g_signal_handlers_disconnect_by_func(web_view_, reinterpret_cast<gpointer>(on_held_page_load_changed), this);
        set_input_method_reports(web_view_, {});
    }

    void destroy() override {
        if (!window_) return;
        stop_holding_keys();
        find_bar_.reset();
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(web_view_, this);
        if (network_monitor_) g_signal_handlers_disconnect_by_data(network_monitor_, this);
        g_cancellable_cancel(route_lookups_.get());
        gtk_widget_destroy(GTK_WIDGET(window_));
        window_ = nullptr;
        web_view_ = nullptr;
    }

private:
    void hold_keys() {
        holding_keys_ = true;
        g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_to_hold), this);
        g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key_to_hold), this);
        g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_held_page_load_changed), this);
        set_input_method_reports(web_view_, {
            // The input method hears of its text field from inside the engine's
            // handling of a focus change: what was held is handed over just after.
            .focused = [this] {
                if (!typing_ready_source_) typing_ready_source_ = g_idle_add(on_typing_ready, this);
            },
            .answered = [this] { events_.key_hold->key_answered(); },
        });
    }

    // A key typed comes from a keyboard, a physical device of the seat; one the
    // input method makes itself comes from none, or from the seat's keyboard
    // that stands for them all.
    static bool made_by_input_method(const GdkEvent* event) {
        GdkDevice* source = gdk_event_get_source_device(event);
        return !source || gdk_device_get_device_type(source) == GDK_DEVICE_TYPE_MASTER;
    }

    static InputHold::Key key_of(const GdkEventKey& event) {
        const bool press = event.type == GDK_KEY_PRESS;
        return {
            // What a key event and the copy of it an input method passes back have in common.
            .identity = (InputHold::KeyIdentity{event.time} << 17) |
                        (InputHold::KeyIdentity{event.hardware_keycode} << 1) | (press ? 0 : 1),
            .press = press,
            .from_input_method = made_by_input_method(reinterpret_cast<const GdkEvent*>(&event)),
        };
    }

    static gboolean on_key_to_hold(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<GtkNativeWindow*>(data);
        // Delivered later as if it came then: through the window's handlers to the focused widget.
        std::shared_ptr<GdkEvent> copy(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)), gdk_event_free);
        return self->events_.key_hold->key(key_of(*event), [self, copy] {
            return input_method_done_with_key(self->web_view_, [&copy] { gtk_main_do_event(copy.get()); });
        });
    }

    static gboolean on_typing_ready(gpointer data) {
        auto* self = static_cast<GtkNativeWindow*>(data);
        self->typing_ready_source_ = 0;
        self->events_.key_hold->typing_ready();
        return G_SOURCE_REMOVE;
    }

    static void on_held_page_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<GtkNativeWindow*>(data)->events_.key_hold->page_loaded();
    }

    // Brings the window in front with the keyboard focus in its page. The
    // request stems from the user (a shortcut, the tray, another launch), but
    // the window manager never saw that input: the shortcut keys are grabbed
    // by us. So the request says it comes from the user, as a pager's does;
    // an application's own request may be refused as focus stealing.
    void present() {
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
        if (native && GDK_IS_X11_WINDOW(native)) {
            Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(native));
            XEvent request{};
            request.xclient.type = ClientMessage;
            request.xclient.window = GDK_WINDOW_XID(native);
            request.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(native),
                                                                                 "_NET_ACTIVE_WINDOW");
            request.xclient.format = 32;
            request.xclient.data.l[0] = 2;  // source indication: a direct user action
            request.xclient.data.l[1] = static_cast<long>(gdk_x11_get_server_time(native));
            XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &request);
            XFlush(display);
        } else {
            gtk_window_present(window_);
        }
        gtk_widget_grab_focus(GTK_WIDGET(web_view_));
    }

    void set_minimum_size(const WindowConfig& sizes) {
        if (!sizes.min_width && !sizes.min_height) return;
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(std::lround(sizes.min_width.value_or(0)));
        hints.min_height = static_cast<int>(std::lround(sizes.min_height.value_or(0)));
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }

    // On screen, the window manager's frame is known: the frame too must fit
    // the work area of the monitor the window is on.
    static gboolean on_first_map_fit(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkNativeWindow*>(data);
        g_signal_handlers_disconnect_by_func(self->window_, reinterpret_cast<gpointer>(on_first_map_fit), self);
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(self->window_));
        GdkRectangle frame{};
        gdk_window_get_frame_extents(native, &frame);
        int width = 0, height = 0;
        gtk_window_get_size(self->window_, &width, &height);
        WorkArea area = work_area_of(gdk_display_get_monitor_at_window(gdk_window_get_display(native), native));
        area.frame_width = std::max(0, frame.width - width);
        area.frame_height = std::max(0, frame.height - height);
        const WindowConfig fitted = fit_to_work_area(self->requested_size_, area);
        self->set_minimum_size(fitted);
        const int fitted_width = static_cast<int>(std::lround(fitted.width));
        const int fitted_height = static_cast<int>(std::lround(fitted.height));
        if (fitted_width < width || fitted_height < height) {
            if (!self->requested_size_.resizable)
                gtk_widget_set_size_request(GTK_WIDGET(self->web_view_), fitted_width, fitted_height);
            gtk_window_resize(self->window_, std::min(width, fitted_width), std::min(height, fitted_height));
        }
        return FALSE;
    }

    static gboolean on_first_map(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkNativeWindow*>(data);
        g_signal_handlers_disconnect_by_func(self->window_, reinterpret_cast<gpointer>(on_first_map), self);
        self->present();
        return FALSE;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<GtkNativeWindow*>(self)->events_.close_requested();
        return TRUE;  // the runtime destroys the window itself unless a handler kept it
    }

    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<GtkNativeWindow*>(data);
        const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
        if (self->find_bar_ && self->find_bar_->key_pressed(*event)) return TRUE;
        if ((modifiers == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V)) ||
            (modifiers == GDK_SHIFT_MASK && event->keyval == GDK_KEY_Insert))
            if (paste_image_if_any(self->web_view_)) return TRUE;
        if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK || !self->events_.zoom_key) return FALSE;
        switch (event->keyval) {
            case GDK_KEY_plus:
            case GDK_KEY_equal:
            case GDK_KEY_KP_Add:
                return self->events_.zoom_key(ZoomStep::In);
            case GDK_KEY_minus:
            case GDK_KEY_underscore:
            case GDK_KEY_KP_Subtract:
                return self->events_.zoom_key(ZoomStep::Out);
            case GDK_KEY_0:
            case GDK_KEY_KP_0:
                return self->events_.zoom_key(ZoomStep::Reset);
            default:
                return FALSE;
        }
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* self = static_cast<GtkNativeWindow*>(data);
        self->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        self->report_visibility();
        return FALSE;
    }

    // What the page's recovery needs to hear from the web view and the window;
    // the network is watched once the runtime asks for it.
    void connect_page_reports() {
        g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
        g_signal_connect(web_view_, "load-failed", G_CALLBACK(on_load_failed), this);
        g_signal_connect(web_view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), this);
        g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(web_view_, "authenticate", G_CALLBACK(on_authenticate), this);
        g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
        g_signal_connect(window_, "map-event", G_CALLBACK(on_map_change), this);
        g_signal_connect(window_, "unmap-event", G_CALLBACK(on_map_change), this);
    }

    void report_visibility() { events_.visibility_changed(mapped_ && !iconified_); }

    static gboolean on_map_change(GtkWidget*, GdkEvent* event, gpointer data) {
        auto* self = static_cast<GtkNativeWindow*>(data);
        self->mapped_ = event->type == GDK_MAP;
        self->report_visibility();
        return FALSE;
    }

    static void on_web_process_terminated(WebKitWebView* web_view, WebKitWebProcessTerminationReason, gpointer data) {
        input_method_page_gone(web_view);
        static_cast<GtkNativeWindow*>(data)->events_.content_process_lost();
    }

    static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<GtkNativeWindow*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            ++self->load_generation_;
            self->page_loading_ = true;
            self->load_starting_ = false;
            self->sign_ins_deferred_ = 0;
        }
        if (event != WEBKIT_LOAD_COMMITTED) return;
        self->page_loading_ = false;
        const char* uri = webkit_web_view_get_uri(web_view);
        self->events_.load_committed(uri ? uri : "");
    }

    // The engine's own error page never shows: the runtime decides what does.
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
        auto* self = static_cast<GtkNativeWindow*>(data);
        self->page_loading_ = false;
        self->load_starting_ = false;
        self->report_load_failed(failure_of(error), uri);
        return TRUE;
    }

    // A link clicked is the runtime's to decide on; the engine carries on
    // with it only when told. A proxy's answer to the page's own load (it
    // wants a sign-in, or could not reach the service) is no page of the
    // service: its failure is reported. A request for a new window goes on to
    // "create", which decides it.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            auto* self = static_cast<GtkNativeWindow*>(data);
            const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
            if (!link || self->events_.navigation(request_of(action, NavigationRequest::Kind::LinkClick)).proceed) {
                self->load_starting_ = true;
                return FALSE;
            }
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
        const int status = static_cast<int>(webkit_uri_response_get_status_code(response));
        if (!failure_of_answer(status, true)) return FALSE;
        auto* self = static_cast<GtkNativeWindow*>(data);
        const char* uri = webkit_uri_response_get_uri(response);
        const std::string address = uri ? uri : "";
        if (const auto failure = failure_of_answer(status, false)) {
            self->refuse_answer(decision, *failure, address);
            return TRUE;
        }
        // Whose answer it is depends on the route: the decision waits for it.
        std::shared_ptr<WebKitPolicyDecision> waiting(WEBKIT_POLICY_DECISION(g_object_ref(decision)), g_object_unref);
        self->when_route_known(address, [self, waiting, status, address](bool proxied) {
            if (const auto failure = failure_of_answer(status, proxied))
                self->refuse_answer(waiting.get(), *failure, address);
            else
                webkit_policy_decision_use(waiting.get());
        });
        return TRUE;
    }

    static NavigationRequest request_of(WebKitNavigationAction* action, NavigationRequest::Kind kind) {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const unsigned keys = webkit_navigation_action_get_modifiers(action);
        NavigationRequest request{
            .kind = kind,
            .address = uri ? uri : "",
            .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
            .keys = {.control = (keys & GDK_CONTROL_MASK) != 0,
                     .shift = (keys & GDK_SHIFT_MASK) != 0,
                     .alt = (keys & GDK_MOD1_MASK) != 0,
                     .meta = (keys & (GDK_META_MASK | GDK_SUPER_MASK)) != 0},
        };
        switch (webkit_navigation_action_get_mouse_button(action)) {
            case GDK_BUTTON_PRIMARY: request.button = MouseButton::Left; break;
            case GDK_BUTTON_MIDDLE: request.button = MouseButton::Middle; break;
            case GDK_BUTTON_SECONDARY: request.button = MouseButton::Right; break;
            default: break;
        }
        return request;
    }

    // A new browsing context: a link's is one for the desktop's handlers, a
    // script's a pop-up whose web view the engine loads it into; none when
    // the runtime refuses it, which the page sees as a window.open that
    // returned null.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        const auto kind = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED
                              ? NavigationRequest::Kind::LinkNewWindow
                              : NavigationRequest::Kind::ScriptNewWindow;
        const auto answer = static_cast<GtkNativeWindow*>(data)->events_.navigation(request_of(action, kind));
        auto* popup = dynamic_cast<GtkNativeWindow*>(answer.popup);
        return popup ? GTK_WIDGET(popup->web_view_) : nullptr;
    }

    static void on_ready_to_show(WebKitWebView* web_view, gpointer data) {
        GdkRectangle asked{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(web_view), &asked);
        PopupFeatures features;
        if (asked.width > 0) features.width = asked.width;
        if (asked.height > 0) features.height = asked.height;
        static_cast<GtkNativeWindow*>(data)->events_.popup_ready(features);
    }

    // The page's window.close(), which the engine allows a pop-up.
    static void on_page_closed(WebKitWebView*, gpointer data) {
        static_cast<GtkNativeWindow*>(data)->events_.close_requested();
    }

    static void on_title_changed(WebKitWebView* web_view, GParamSpec*, gpointer data) {
        const char* title = webkit_web_view_get_title(web_view);
        if (title && *title) gtk_window_set_title(static_cast<GtkNativeWindow*>(data)->window_, title);
    }

    void refuse_answer(WebKitPolicyDecision* decision, LoadFailure failure, const std::string& address) {
        webkit_policy_decision_ignore(decision);
        report_load_failed(failure, address.c_str());
    }

    // A proxy that asks for a sign-in gets the program's dialog; the service's
    // own sign-in stays the engine's. A sign-in cancelled while the page was
    // on its way leaves the window the proxy's error page; a part of a page
    // already there just goes without.
    //
    // The engine drops a sign-in still unanswered when it reports a load
    // started, and once dropped, the proxy's sign-in is never asked for again
    // in the session. The proxy's question can come before that report for
    // the very load it belongs to: such a one is answered at once with a
    // sign-in that cannot be right, so the proxy refuses it and asks again,
    // once the load is under way.
    static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
        if (!webkit_authentication_request_is_for_proxy(request)) return FALSE;
        auto* self = static_cast<GtkNativeWindow*>(data);
        constexpr int MostDeferrals = 3;
        if (self->load_starting_ && self->sign_ins_deferred_ < MostDeferrals) {
            ++self->sign_ins_deferred_;
            self->deferred_sign_in_refused_ = true;
            WebKitCredential* cannot_be_right = webkit_credential_new("-", "", WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
            webkit_authentication_request_authenticate(request, cannot_be_right);
            webkit_credential_free(cannot_be_right);
            return TRUE;
        }
        // The proxy refusing our own stand-in is no wrong password of the user's.
        const bool retry =
            webkit_authentication_request_is_retry(request) && !std::exchange(self->deferred_sign_in_refused_, false);
        const bool for_the_page = self->page_loading_ || self->load_starting_;
        const unsigned generation = self->load_generation_;
        ask_for_proxy_sign_in(self->window_, request, retry, self->texts_.proxy_sign_in,
                              [self, for_the_page, generation] {
                                  if (!for_the_page || generation != self->load_generation_) return;
                                  const char* uri = webkit_web_view_get_uri(self->web_view_);
                                  self->report_load_failed(LoadFailure::ProxySignInFailed, uri);
                              });
        return TRUE;
    }

    static gboolean on_tls_errors(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
        static_cast<GtkNativeWindow*>(data)->report_load_failed(LoadFailure::CertificateNotTrusted, uri);
        return TRUE;
    }

    void report_load_failed(LoadFailure failure, const char* uri) {
        const std::string address = uri ? uri : "";
        if (through_proxy(failure) == failure) {
            events_.load_failed(failure, address);
            return;
        }
        when_route_known(address, [this, failure, address](bool proxied) {
            events_.load_failed(proxied ? through_proxy(failure) : failure, address);
        });
    }

    // Whether the engine's route to `address` goes through a proxy: the engine
    // follows the system's settings, so the same resolver knows. Told only
    // while the load it is for is the window's latest.
    void when_route_known(const std::string& address, std::function<void(bool proxied)> known) {
        auto lookup = std::make_unique<RouteLookup>(RouteLookup{this, load_generation_, std::move(known)});
        g_proxy_resolver_lookup_async(g_proxy_resolver_get_default(), address.c_str(), route_lookups_.get(),
                                      on_route_known, lookup.release());
    }

    struct RouteLookup {
        GtkNativeWindow* window;
        unsigned generation;
        std::function<void(bool proxied)> known;
    };

    static void on_route_known(GObject* resolver, GAsyncResult* result, gpointer data) {
        std::unique_ptr<RouteLookup> lookup(static_cast<RouteLookup*>(data));
        GError* error = nullptr;
        gchar** route = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, &error);
        const GErrorPtr failed(error);
        // Cancelled: the window is gone.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        const bool proxied = route && route[0] && g_strcmp0(route[0], "direct://") != 0;
        g_strfreev(route);
        if (lookup->generation == lookup->window->load_generation_) lookup->known(proxied);
    }

    static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
        if (available) static_cast<GtkNativeWindow*>(data)->events_.network_back();
    }

    static LoadFailure failure_of(const GError* error) {
        if (!error) return LoadFailure::Other;
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
            // A navigation the page turned into a download, or one refused by policy.
            error->domain == WEBKIT_POLICY_ERROR)
            return LoadFailure::Cancelled;
        if (error->domain == G_RESOLVER_ERROR) return LoadFailure::NameNotResolved;
        if (error->domain == G_TLS_ERROR) return LoadFailure::CertificateNotTrusted;
        if (error->domain != G_IO_ERROR) return LoadFailure::Other;
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailure::ConnectionRefused;
            case G_IO_ERROR_HOST_NOT_FOUND: return LoadFailure::NameNotResolved;
            case G_IO_ERROR_TIMED_OUT: return LoadFailure::TimedOut;
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_UNREACHABLE: return LoadFailure::Offline;
            case G_IO_ERROR_CONNECTION_CLOSED:  // also G_IO_ERROR_BROKEN_PIPE, its older name
                return LoadFailure::ConnectionReset;
            // A proxy's answer to a tunnel to the service: refused, failed, or a sign-in wanted.
            case G_IO_ERROR_PROXY_FAILED:
            case G_IO_ERROR_PROXY_NOT_ALLOWED: return LoadFailure::ProxyCannotReachService;
            case G_IO_ERROR_PROXY_AUTH_FAILED:
            case G_IO_ERROR_PROXY_NEED_AUTH: return LoadFailure::ProxySignInFailed;
            default: return LoadFailure::Other;
        }
    }

    static gboolean on_focus_change(GtkWidget*, GdkEventFocus*, gpointer data) {
        static_cast<GtkNativeWindow*>(data)->events_.other(WindowEventKind::Focused);
        return FALSE;
    }

    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
        auto* self = static_cast<GtkNativeWindow*>(data);
        if (event->x != self->x_ || event->y != self->y_) self->events_.other(WindowEventKind::Moved);
        if (event->width != self->width_ || event->height != self->height_)
            self->events_.other(WindowEventKind::Resized);
        self->x_ = event->x;
        self->y_ = event->y;
        self->width_ = event->width;
        self->height_ = event->height;
        return FALSE;
    }

    static void on_drag_data_received(GtkWidget*, GdkDragContext*, int, int, GtkSelectionData*, guint, guint,
                                      gpointer data) {
        static_cast<GtkNativeWindow*>(data)->events_.other(WindowEventKind::FileDrop);
    }

    NativeWindowEvents events_;
    const UserTexts& texts_;
    std::unique_ptr<FindBar> find_bar_;  // in windows that find text in their page
    bool holding_keys_ = false;      // until the runtime says the hold is over
    guint typing_ready_source_ = 0;  // the hand-over of what was held, once the input method listens
    GtkWindow* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    GNetworkMonitor* network_monitor_ = nullptr;  // the system's, once watched
    GObjectPtr<GCancellable> route_lookups_{g_cancellable_new()};  // cancelled when the window goes
    unsigned load_generation_ = 0;  // loads started, to tell the latest from older ones
    bool page_loading_ = false;     // a load of the page is on its way, not yet committed
    bool load_starting_ = false;    // a load was asked for or let go on, and the engine has not yet reported it started
    int sign_ins_deferred_ = 0;     // proxy sign-ins answered with a stand-in since the last load started
    bool deferred_sign_in_refused_ = false;  // the proxy's next question is its refusal of the stand-in
    bool iconified_ = false;
    bool mapped_ = false;
    bool always_on_top_ = false;
    WindowConfig requested_size_;  // the configured sizes, fitted to the work area when shown
    int x_ = -1, y_ = -1, width_ = -1, height_ = -1;
};

}  // namespace

Result<std::unique_ptr<NativeWindow>> create_gtk_window(const WindowConfig& config, NativeWindowEvents events,
                                                        const WindowEnvironment& environment, NativeWindow* opener) {
    if (!environment.page_bridge || !environment.texts)
        return fail("no page bridge or texts for the window " + config.label);
    auto* opener_window = dynamic_cast<GtkNativeWindow*>(opener);
    if (opener && (!opener_window || !opener_window->web_view())) return fail("the opener of " + config.label + " is gone");
    // The window's label names the caller of every page command its pages make.
    // A pop-up's web view must be related to its opener's, which the engine
    // then gives it as window.opener.
    GObjectPtr<WebKitWebView> related(
        opener_window              ? WEBKIT_WEB_VIEW(g_object_ref(opener_window->web_view()))
        : environment.process_anchor ? static_cast<WebKitWebView*>(g_weak_ref_get(environment.process_anchor))
                                     : nullptr);
    auto web_view =
        new_bridged_web_view(environment.web_context, related.get(), config.label, *environment.page_bridge);
    if (!web_view) return std::unexpected(web_view.error());
    attach_input_method(*web_view);
    if (environment.spelling) environment.spelling->watch(*web_view);
    if (environment.process_anchor && !related) g_weak_ref_set(environment.process_anchor, *web_view);
    return std::make_unique<GtkNativeWindow>(config, std::move(events), *web_view, *environment.texts,
                                             opener != nullptr);
}

}  // namespace selvaro::shell::gtk

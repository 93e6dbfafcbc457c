// The GTK 3 + WebKitGTK platform: GLib main loop, windows with web views,
// the tray item and desktop notices. Built as a module that the program loads
// only after the single-instance check, so a second copy never pays for it.

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/downloads.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/module.h"
#include "shell/gtk/notices.h"
#include "shell/gtk/own_origin.h"
#include "shell/gtk/portal_shortcuts.h"
#include "shell/gtk/process_footprint.h"
#include "shell/gtk/shortcuts.h"
#include "shell/gtk/spelling.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/window.h"
#include "shell/input_method_module.h"

namespace selvaro::shell::gtk {
namespace {

GdkPixbuf* pixbuf_from_icon(const Icon& icon) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

class GtkLoopTimer final : public LoopTimer {
public:
    explicit GtkLoopTimer(GSource* source) : source_(source) {}
    ~GtkLoopTimer() override {
        g_source_destroy(source_);
        g_source_unref(source_);
    }

private:
    GSource* source_;
};

// Runs task once when the source fires, on the default main context.
void attach_task(GSource* source, std::function<void()> task) {
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
}

// The program lives in the tray for days with its pages open: the engine is
// told to keep its memory low. Its web content process gives back caches and
// runs its collector from a lower memory use on (the thresholds are shares of
// the limit; nothing is ever killed), and the smaller cache model keeps fewer
// decoded resources and pages in memory. Nothing a page uses is switched off.
constexpr guint WebProcessMemoryLimitMiB = 1024;

// The engine's web content process loads the program's module from the
// directory beside this module (in the build tree and once installed).
std::string web_process_module_dir() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&web_process_module_dir), &self) || !self.dli_fname) return {};
    const GCharsPtr dir(g_path_get_dirname(self.dli_fname));
    return std::string(dir.get()) + "/web-process";
}

// Before the network process starts: its settings are read once, at its start.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data) {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, WebProcessMemoryLimitMiB);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);  // the network process's
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    if (const std::string dir = web_process_module_dir(); !dir.empty())
        webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    return context;
}

class GtkPlatform final : public Platform {
public:
    ~GtkPlatform() override {
        spelling_.reset();
        g_weak_ref_clear(&process_anchor_);
    }

    // Every GLib callback of this backend either answers with an error value
    // or calls the runtime, which catches what a handler throws: nothing here
    // needs to report a fatal failure of its own.
    Status start(const AppContext& context, FatalHandler) override {
        // Placement, keeping above and leaving the taskbar need X11: run on
        // X11, under XWayland too.
        gdk_set_allowed_backends("x11");
        // Every key goes to the window first and on through the web view to its
        // input method, as in a browser: the input method modules' key snoopers
        // would take keys before the window sees them, past keys it holds for
        // its page. The modules read these when GTK loads them.
        for (const char* snooper : {"IBUS_DISABLE_SNOOPER", "FCITX_DISABLE_SNOOPER"}) g_setenv(snooper, "1", FALSE);
        const char* named = g_getenv("GTK_IM_MODULE");
        const char* xmodifiers = g_getenv("XMODIFIERS");
        if (const auto choice = input_method_module_for_x11(named ? named : "", xmodifiers ? xmodifiers : "")) {
            if (choice->module.empty())
                g_unsetenv("GTK_IM_MODULE");
            else
                g_setenv("GTK_IM_MODULE", choice->module.c_str(), TRUE);
        }
        g_set_prgname(context.config.identity.identifier.c_str());
        g_set_application_name(context.config.identity.product_name.c_str());
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* display = g_getenv("DISPLAY");
            return fail(std::string("cannot open the X display ") + (display ? display : "(DISPLAY is not set)"));
        }
        loop_thread_ = std::this_thread::get_id();

        GObjectPtr<GdkPixbuf> icon(pixbuf_from_icon(context.default_window_icon));
        gtk_window_set_default_icon(icon.get());

        // Browsing data of the service (cookies, storage, caches) lives with the
        // user's data and caches under the application identifier, so a login
        // outlives the program. The engine keeps cookies in memory unless told
        // where to store them; SQLite storage writes each one as it is set.
        const std::string data_directory =
            std::string(g_get_user_data_dir()) + "/" + context.config.identity.identifier;
        GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
            "base-data-directory", data_directory.c_str(),
            "base-cache-directory", (std::string(g_get_user_cache_dir()) + "/" + context.config.identity.identifier).c_str(),
            nullptr));
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                     (data_directory + "/cookies.sqlite").c_str(),
                                                     WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        web_context_.reset(new_web_context(data.get()));
        // Requests to the own origin are answered through the bridge, looked up per request.
        register_own_origin(web_context_.get(), [this](std::string_view url) {
            return bridge_.answer_own_origin ? bridge_.answer_own_origin(url) : HttpAnswer{.status = 500};
        });
        // Spelling in the pages' text fields, with suggestions on right-click;
        // the languages whose dictionaries enchant finds are used.
        spelling_.emplace(web_context_.get(), context.config.spelling_languages);
        identity_ = context.config.identity;
        texts_ = context.config.texts;
        return {};
    }

    int run(std::function<void()> on_ready) override {
        post(std::move(on_ready));
        gtk_main();
        return exit_code_;
    }

    void quit(int code) override {
        exit_code_ = code;
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    void post(std::function<void()> task) override {
        // Idle sources of one priority run in the order they were attached.
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        attach_task(source, std::move(task));
        g_source_unref(source);
    }

    std::unique_ptr<LoopTimer> post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override {
        GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
        attach_task(source, std::move(task));
        return std::make_unique<GtkLoopTimer>(source);
    }

    bool is_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }

    Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, NativeWindowEvents events,
                                                        NativeWindow* opener) override {
        return create_gtk_window(config, std::move(events),
                                 WindowEnvironment{
                                     .web_context = web_context_.get(),
                                     .page_bridge = &bridge_,
                                     .process_anchor = &process_anchor_,
                                     .texts = &texts_,
                                     .spelling = &*spelling_,
                                 },
                                 opener);
    }

    Result<std::unique_ptr<NativeTray>> create_tray(const TrayIconSpec& spec, NativeTrayEvents events) override {
        auto item = create_status_notifier_item(identity_, spec, std::move(events));
        if (!item) return std::unexpected(item.error());
        tray_ = item->get();
        return std::unique_ptr<NativeTray>(std::move(*item));
    }

    void set_page_bridge(PageBridge bridge) override { bridge_ = std::move(bridge); }
    bool tray_host_present() const override { return tray_ && tray_->host_present(); }
    OwnOrigin own_origin() const override { return SchemeOwnOrigin; }

    // While every window rests in the tray the dictionaries go, and the cache
    // model keeps no decoded resources or pages in memory.
    void rest() override {
        spelling_->set_awake(false);
        webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    }

    void wake() override {
        webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
        spelling_->set_awake(true);
    }

    std::optional<std::uint64_t> footprint() const override { return process_tree_footprint(); }

    Status open_url(const std::string& url) override {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            GErrorPtr owned(error);
            return fail(owned->message);
        }
        return {};
    }

    void watch_downloads(DownloadReporter report) override {
        gtk::watch_downloads(web_context_.get(), std::move(report));
    }

    // In application pixels, the units of the windows' places and sizes.
    Screen screen() const override {
        Screen screen;
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, index);
            Monitor named;
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            named.area = {area.x, area.y, area.width, area.height};
            gdk_monitor_get_workarea(monitor, &area);
            named.work_area = {area.x, area.y, area.width, area.height};
            if (monitor == primary)
                screen.monitors.insert(screen.monitors.begin(), named);
            else
                screen.monitors.push_back(named);
        }
        GdkSeat* seat = gdk_display_get_default_seat(display);
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
            Point at;
            gdk_device_get_position(pointer, nullptr, &at.x, &at.y);
            screen.pointer = at;
        }
        return screen;
    }

    std::filesystem::path state_directory() const override {
        return std::filesystem::path(g_get_user_state_dir()) / identity_.identifier;
    }

    Status send_notice(const Identity& sender, const Notice& notice) override {
        send_desktop_notice(sender, notice);
        return {};
    }

    bool is_wayland_session() const override { return gtk::is_wayland_session(); }

    Result<std::unique_ptr<ShortcutGrab>> grab_shortcuts(const std::vector<ShortcutBinding>& shortcuts,
                                                         KeyReporter report) override {
        return grab_x11_shortcuts(shortcuts, std::move(report));
    }

    Result<std::unique_ptr<ShortcutGrab>> open_portal_session(const std::vector<ShortcutBinding>& shortcuts,
                                                              KeyReporter report,
                                                              PortalSessionReporter answered) override {
        return gtk::open_portal_session(shortcuts, std::move(report), std::move(answered));
    }

private:
    std::thread::id loop_thread_;
    GObjectPtr<WebKitWebContext> web_context_;
    std::optional<Spelling> spelling_;  // of the context, once it exists
    // Every window's pages run in the first live window's web content process.
    GWeakRef process_anchor_{};
    Identity identity_;
    UserTexts texts_;
    PageBridge bridge_;
    StatusNotifierItem* tray_ = nullptr;  // owned by the runtime, which outlives the loop
    int exit_code_ = 0;
};

}  // namespace
}  // namespace selvaro::shell::gtk

extern "C" SELVARO_MODULE_EXPORT selvaro::shell::Platform* selvaro_create_platform() {
    return new selvaro::shell::gtk::GtkPlatform();
}

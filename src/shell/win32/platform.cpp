#include "shell/win32/platform.h"

#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "shell/win32/com.h"
#include "shell/win32/dpi.h"
#include "shell/win32/downloads.h"
#include "shell/win32/handles.h"
#include "shell/win32/icon.h"
#include "shell/win32/loop.h"
#include "shell/win32/notices.h"
#include "shell/win32/opener.h"
#include "shell/win32/own_origin.h"
#include "shell/win32/shortcuts.h"
#include "shell/win32/text.h"
#include "shell/win32/tray.h"
#include "shell/win32/webview_runtime.h"
#include "shell/win32/window.h"

namespace selvaro::shell::win32 {
namespace {

// Tasks waiting for a thread timer of the loop thread, by timer. The system
// may hand out a timer's number again once it is killed; the serial tells a
// later timer from the one a LoopTimer was made for.
struct TimerTask {
    std::uint64_t serial;
    std::function<void()> task;
};
std::map<UINT_PTR, TimerTask>& timer_tasks() {
    static std::map<UINT_PTR, TimerTask> tasks;
    return tasks;
}

void CALLBACK run_timer_task(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    const auto found = timer_tasks().find(timer);
    if (found == timer_tasks().end()) return;
    // Out of the table before it runs: the task may start or cancel timers.
    auto task = std::move(found->second.task);
    timer_tasks().erase(found);
    run_guarded(task);
}

class Win32LoopTimer final : public LoopTimer {
public:
    Win32LoopTimer(UINT_PTR timer, std::uint64_t serial) : timer_(timer), serial_(serial) {}
    ~Win32LoopTimer() override {
        const auto found = timer_tasks().find(timer_);
        if (found == timer_tasks().end() || found->second.serial != serial_) return;
        KillTimer(nullptr, timer_);
        timer_tasks().erase(found);
    }

private:
    UINT_PTR timer_;
    std::uint64_t serial_;
};

Rect rect_of(const RECT& area) { return {area.left, area.top, area.right - area.left, area.bottom - area.top}; }

// Adds one monitor to the Screen at `screen`, the primary one first.
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, RECT*, LPARAM screen) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    const Monitor named{.area = rect_of(info.rcMonitor),
                        .work_area = rect_of(info.rcWork),
                        .scale = static_cast<double>(dpi_of_monitor(monitor)) / BaseDpi};
    auto& monitors = reinterpret_cast<Screen*>(screen)->monitors;
    run_guarded([&] { monitors.insert(info.dwFlags & MONITORINFOF_PRIMARY ? monitors.begin() : monitors.end(), named); });
    return TRUE;
}

class Win32Platform final : public Platform {
public:
    Status start(const AppContext& context, FatalHandler on_fatal) override {
        identifier_ = context.config.identity.identifier;
        texts_ = context.config.texts;
        apartment_ = std::make_unique<ComApartment>();  // for the opener, the web view and the network list
        use_per_monitor_scaling();
        // Notices and taskbar buttons are grouped under the application identifier.
        SetCurrentProcessExplicitAppUserModelID(to_utf16(context.config.identity.identifier).c_str());

        window_icon_ = SELVARO_TRY(icon_from_rgba(context.default_window_icon));
        loop_ = SELVARO_TRY(MessageLoop::create(std::move(on_fatal)));

        // Nothing of the web view is looked for until the first window asks for it.
        web_view_environment_ = std::make_unique<WebViewEnvironment>(
            [identifier = context.config.identity.identifier]() -> std::optional<EnvironmentStart> {
                const auto folder = user_data_folder(identifier);
                // Without a folder for its data the web view cannot be started.
                if (!folder) return EnvironmentStart([](auto*) { return E_FAIL; });
                return find_environment_start(*folder);
            });
        return {};
    }

    int run(std::function<void()> on_ready) override {
        post(std::move(on_ready));
        return loop_->run();
    }

    void quit(int code) override { loop_->quit(code); }
    void post(std::function<void()> task) override { loop_->post(std::move(task)); }
    bool is_loop_thread() const override { return loop_ && loop_->is_loop_thread(); }

    std::unique_ptr<LoopTimer> post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override {
        static std::uint64_t next_serial = 0;
        const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(delay.count()), run_timer_task);
        if (!timer) {
            post(std::move(task));  // no timer left: late is better than never
            return std::make_unique<Win32LoopTimer>(0, 0);
        }
        const std::uint64_t serial = ++next_serial;
        timer_tasks()[timer] = TimerTask{serial, std::move(task)};
        return std::make_unique<Win32LoopTimer>(timer, serial);
    }

    Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, NativeWindowEvents events,
                                                        NativeWindow* opener) override {
        if (!is_loop_thread()) return fail("windows are created on the event-loop thread");
        const WebViewContext web_views{*web_view_environment_, bridge_, downloads_, texts_};
        return create_native_window(config, std::move(events), window_icon_.get(), web_views, opener != nullptr);
    }

    Result<std::unique_ptr<NativeTray>> create_tray(const TrayIconSpec& spec, NativeTrayEvents events) override {
        if (!is_loop_thread()) return fail("the tray icon is created on the event-loop thread");
        auto tray = SELVARO_TRY(create_tray_icon(spec, std::move(events)));
        tray_anchor_ = tray->anchor();
        tray->on_balloon_click([this] {
            if (!balloon_folder_.empty()) (void)open_folder(balloon_folder_);
        });
        return std::unique_ptr<NativeTray>(std::move(tray));
    }

    Status send_notice(const Identity&, const Notice& notice) override {
        // The sender identity is the process's application identifier, set at start.
        auto shown = notices_.show(tray_anchor_, notice);
        // The icon has one balloon: each notice takes the place of the one before.
        if (shown) balloon_folder_ = notice.folder_to_open;
        return shown;
    }

    void set_page_bridge(PageBridge bridge) override { bridge_ = std::move(bridge); }
    OwnOrigin own_origin() const override { return HostOwnOrigin; }
    // The notification area is always there while the tray icon is.
    bool tray_host_present() const override { return !tray_anchor_.expired(); }

    Status open_url(const std::string& url) override { return open_with_default_handler(url); }
    // What rests here is each window's page (Win32Window::rest); the web
    // view's runtime keeps its spelling and caches itself.
    void rest() override {}
    void wake() override {}
    std::optional<std::uint64_t> footprint() const override { return std::nullopt; }
    // Windows made from now on send their web views' downloads to the Downloads folder.
    void watch_downloads(DownloadReporter report) override {
        downloads_ = std::make_shared<Downloads>(std::move(report));
    }

    // In device pixels of the virtual screen: the process is aware of each monitor's scale.
    Screen screen() const override {
        Screen screen;
        EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&screen));
        if (POINT pointer{}; GetCursorPos(&pointer)) screen.pointer = Point{pointer.x, pointer.y};
        return screen;
    }

    std::filesystem::path state_directory() const override {
        auto folder = program_data_folder(identifier_);
        return folder ? std::filesystem::path(std::move(*folder)) : std::filesystem::path();
    }

    bool is_wayland_session() const override { return false; }

    // Hot keys are either registered or refused at once.
    Result<std::unique_ptr<ShortcutGrab>> grab_shortcuts(const std::vector<ShortcutBinding>& shortcuts,
                                                         KeyReporter report) override {
        if (!is_loop_thread()) return fail("shortcuts are registered on the event-loop thread");
        std::vector<Shortcut> keys;
        for (const auto& shortcut : shortcuts) keys.push_back(shortcut.keys);
        return register_hot_keys(keys, std::move(report), [this](std::function<void()> task) { post(std::move(task)); });
    }

    // Windows has no desktop portal; asked only on a Wayland session.
    Result<std::unique_ptr<ShortcutGrab>> open_portal_session(const std::vector<ShortcutBinding>&, KeyReporter,
                                                              PortalSessionReporter) override {
        return fail("no desktop portal on Windows");
    }

private:
    // Declared first, so that it ends after everything that works in it.
    std::unique_ptr<ComApartment> apartment_;
    std::string identifier_;
    UserTexts texts_;
    UniqueIcon window_icon_;
    std::unique_ptr<MessageLoop> loop_;
    std::weak_ptr<const TrayAnchor> tray_anchor_;
    NoticeDisplay notices_;
    std::string balloon_folder_;  // what a click on the balloon shown last opens, if anything
    // What every window's web view is made from; both outlive the windows.
    std::unique_ptr<WebViewEnvironment> web_view_environment_;
    PageBridge bridge_;
    std::shared_ptr<Downloads> downloads_;
};

}  // namespace

std::unique_ptr<Platform> create_platform() { return std::make_unique<Win32Platform>(); }

}  // namespace selvaro::shell::win32

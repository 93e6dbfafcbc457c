#include "shell/win32/window.h"

#include <imm.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>

#include "shell/win32/dpi.h"
#include "shell/win32/handles.h"
#include "shell/win32/held_keys.h"
#include "shell/win32/loop.h"
#include "shell/win32/network_watch.h"
#include "shell/win32/text.h"
#include "shell/window_policy.h"

namespace selvaro::shell::win32 {
namespace {

constexpr wchar_t FrameClass[] = L"SelvaroWindow";
constexpr wchar_t ContentClass[] = L"SelvaroContent";
constexpr int ContentId = 1;

// Without decorations the window is a bare popup. A window the user may not
// resize has neither a sizing border nor a maximise box.
DWORD frame_style(const WindowConfig& config) {
    DWORD style = WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
    style |= config.decorations ? WS_OVERLAPPED | WS_CAPTION : WS_POPUP;
    if (config.resizable) style |= WS_MAXIMIZEBOX | (config.decorations ? WS_THICKFRAME : 0);
    return style;
}

// A tool window has no taskbar button.
DWORD frame_ex_style(const WindowConfig& config) {
    DWORD ex_style = 0;
    if (config.always_on_top) ex_style |= WS_EX_TOPMOST;
    if (config.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
    return ex_style;
}

// The monitor a new window opens on: the one most of its place is on, else
// the one the user is at, under the pointer.
HMONITOR monitor_for(const std::optional<Rect>& place) {
    if (place) {
        const RECT area{place->x, place->y, place->x + place->width, place->y + place->height};
        return MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST);
    }
    POINT pointer{};
    GetCursorPos(&pointer);
    return MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY);
}

MONITORINFO monitor_info(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
        info.rcMonitor = info.rcWork;
    }
    return info;
}

// The place's size is in device pixels; the window's sizes are logical ones,
// which it has at `dpi`.
WindowConfig sized_at(const WindowConfig& config, UINT dpi) {
    return sized_to_place(config, static_cast<double>(dpi) / BaseDpi);
}

// The frame's outer rectangle and the client size of a window at `dpi` whose
// frame has these styles, as a place.
Rect place_of(const RECT& outer, DWORD style, DWORD ex_style, UINT dpi) {
    const SIZE frame = outer_size(0, 0, style, ex_style, dpi);
    return {outer.left, outer.top, std::max(0L, outer.right - outer.left - frame.cx),
            std::max(0L, outer.bottom - outer.top - frame.cy)};
}

// Where a minimised or maximised window goes back to is kept in workspace
// coordinates, which start at the work area of its monitor rather than at the
// monitor itself (except for tool windows): the offset from screen coordinates.
POINT workspace_offset(const RECT& normal, DWORD ex_style) {
    if (ex_style & WS_EX_TOOLWINDOW) return {0, 0};
    const MONITORINFO info = monitor_info(MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST));
    return {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

class PaintScope {
public:
    explicit PaintScope(HWND window) : window_(window), context_(BeginPaint(window, &paint_)) {}
    ~PaintScope() { EndPaint(window_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC context() const { return context_; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC context_;
};

// The window's content where no web view covers it: the content's text, a
// message of the web view's panel when there is one, centred.
void paint_content(HWND content) {
    const PaintScope paint(content);
    if (!paint.context()) return;
    RECT area{};
    GetClientRect(content, &area);
    // A hairline edge, so that a window without a frame stands apart from what lies behind it.
    FrameRect(paint.context(), &area, GetSysColorBrush(COLOR_BTNSHADOW));

    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(content)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(content, text.data(), static_cast<int>(text.size()))));
    if (text.empty()) return;

    const HGDIOBJ previous_font = SelectObject(paint.context(), GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(paint.context(), TRANSPARENT);
    SetTextColor(paint.context(), GetSysColor(COLOR_WINDOWTEXT));
    constexpr UINT Format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
    InflateRect(&area, -8, -8);
    RECT measured = area;
    DrawTextW(paint.context(), text.c_str(), -1, &measured, Format | DT_CALCRECT);
    const LONG height = measured.bottom - measured.top;
    if (height < area.bottom - area.top) area.top += (area.bottom - area.top - height) / 2;
    DrawTextW(paint.context(), text.c_str(), -1, &area, Format);
    SelectObject(paint.context(), previous_font);
}

class Win32Window final : public NativeWindow {
public:
    Win32Window(NativeWindowEvents events, const WindowConfig& config)
        : events_(std::move(events)),
          min_width_(config.min_width),
          min_height_(config.min_height),
          resizable_(config.resizable) {}

    ~Win32Window() override { destroy(); }

    // The page's request for a new window that this pop-up was made for: its
    // web view, once there, is the new window, and the pop-up is shown.
    void take_new_window(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request,
                         ComPtr<ICoreWebView2Deferral> deferral, const PopupFeatures& features) {
        panel_->adopt([this, request, deferral, features](ICoreWebView2* web_view) {
            (void)request->put_NewWindow(web_view);
            (void)deferral->Complete();
            if (events_.popup_ready) events_.popup_ready(features);
        });
    }

    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // `placed.place`, when set, is where the frame's top-left corner goes and
    // the size of the content, in device pixels of the virtual screen.
    Status open(const WindowConfig& placed, HICON icon, const WebViewContext& web_views, bool popup) {
        const DWORD style = frame_style(placed);
        const DWORD ex_style = frame_ex_style(placed);
        const HMONITOR monitor = monitor_for(placed.place);
        const RECT work = monitor_info(monitor).rcWork;

        // Created on its monitor, so that the system gives it that monitor's
        // scale; the size is settled once the window knows it.
        UINT dpi = dpi_of_monitor(monitor);
        WindowConfig config = sized_at(placed, dpi);
        WindowConfig fitted = fitted_to(config, work, style, ex_style, dpi);
        SIZE outer = outer_size(scale(fitted.width, dpi), scale(fitted.height, dpi), style, ex_style, dpi);
        POINT corner{CW_USEDEFAULT, 0};
        if (placed.place)
            corner = {placed.place->x, placed.place->y};
        else if (config.center)
            corner = {work.left, work.top};
        const std::wstring title = to_utf16(config.title);
        HWND frame = CreateWindowExW(ex_style, FrameClass, title.c_str(), style, corner.x, corner.y, outer.cx,
                                     outer.cy, nullptr, nullptr, executable_module(), this);
        if (!frame) return fail("cannot create the window: " + system_error_text(GetLastError()));
        frame_.reset(frame);

        dpi = dpi_of_window(frame);
        config = sized_at(placed, dpi);
        fitted = fitted_to(config, work, style, ex_style, dpi);
        const int client_width = scale(fitted.width, dpi);
        const int client_height = scale(fitted.height, dpi);
        outer = outer_size(client_width, client_height, style, ex_style, dpi);
        if (config.center) {
            // Centred on the work area; a window larger than it keeps its title bar on screen.
            corner = {work.left + std::max(0L, (work.right - work.left - outer.cx) / 2),
                      work.top + std::max(0L, (work.bottom - work.top - outer.cy) / 2)};
        }
        SetWindowPos(frame, nullptr, corner.x, corner.y, outer.cx, outer.cy,
                     SWP_NOZORDER | SWP_NOACTIVATE | (placed.place || config.center ? 0 : SWP_NOMOVE));

        RECT client{};
        GetClientRect(frame, &client);
        content_ = CreateWindowExW(0, ContentClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom,
                                   frame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ContentId)),
                                   executable_module(), nullptr);
        if (!content_) return fail("cannot create the window's content: " + system_error_text(GetLastError()));
        // Typing is composed by the web view's input method alone: keys that
        // reach the window itself are never composed on their way to the page.
        for (HWND window : {frame, content_}) ImmAssociateContextEx(window, nullptr, 0);
        auto settings = WebViewSettings::for_window(config);
        settings.zoom_key = events_.zoom_key;
        settings.content_process_lost = events_.content_process_lost;
        // The panel, and with it the web view, goes before the window.
        settings.load_failed = events_.load_failed;
        settings.load_committed = [this](const std::string& address) {
            if (holding_keys_) {
                events_.key_hold->page_loaded();
                // Loaded, the page has put its own focus where typing goes: the
                // web view takes the keyboard focus, and what was held follows.
                panel_->park_focus(false);
            }
            if (events_.load_committed) events_.load_committed(address);
        };
        settings.got_focus = [this] {
            // The web view took the keyboard focus: what is held is typed again, in order.
            if (holding_keys_) events_.key_hold->typing_ready();
        };
        settings.navigation = events_.navigation;
        settings.adopt_popup = [](NativeWindow& window, ComPtr<ICoreWebView2NewWindowRequestedEventArgs> request,
                                  ComPtr<ICoreWebView2Deferral> deferral, const PopupFeatures& features) {
            static_cast<Win32Window&>(window).take_new_window(std::move(request), std::move(deferral), features);
        };
        if (popup) {
            settings.title_changed = [this](const std::string& title) {
                if (!title.empty()) SetWindowTextW(frame_.get(), to_utf16(title).c_str());
            };
            settings.closed_by_page = [this] { events_.close_requested(); };
        }
        panel_ = std::make_unique<WebViewPanel>(content_, std::move(settings), web_views);
        SetWindowLongPtrW(content_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        if (events_.key_hold) hold_keys();
        if (!popup) panel_->navigate(config.url);

        if (icon) {
            SendMessageW(frame, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            SendMessageW(frame, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        }
        if (config.drag_drop_enabled) DragAcceptFiles(frame, TRUE);

        if (config.visible) {
            // The system has no way to show a window maximised without activating it.
            ShowWindow(frame, placed.maximized ? SW_SHOWMAXIMIZED : config.focus ? SW_SHOW : SW_SHOWNA);
            if (config.focus) (void)take_foreground();
        } else {
            maximize_when_shown_ = placed.maximized;
        }
        return {};
    }

    WindowState state() const override {
        WindowState state;
        HWND frame = frame_.get();
        if (!frame) return state;
        wchar_t title[512] = L"";
        GetWindowTextW(frame, title, static_cast<int>(std::size(title)));
        state.title = to_utf8(title);
        RECT outer{}, inner{};
        GetWindowRect(frame, &outer);
        GetClientRect(frame, &inner);
        state.x = outer.left;
        state.y = outer.top;
        state.outer_width = outer.right - outer.left;
        state.outer_height = outer.bottom - outer.top;
        state.inner_width = inner.right - inner.left;
        state.inner_height = inner.bottom - inner.top;
        state.scale_factor = static_cast<double>(dpi_of_window(frame)) / BaseDpi;
        state.visible = IsWindowVisible(frame) != FALSE;
        state.minimized = IsIconic(frame) != FALSE;
        state.maximized = IsZoomed(frame) != FALSE;
        state.focused = GetForegroundWindow() == frame;
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(frame, GWL_STYLE));
        const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(frame, GWL_EXSTYLE));
        state.decorated = (style & WS_CAPTION) == WS_CAPTION;
        state.resizable = (style & WS_THICKFRAME) != 0;
        state.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
        return state;
    }

    Status restore() override {
        if (!frame_) return fail("the window is gone");
        ShowWindow(frame_.get(), SW_RESTORE);
        // Restored in front, the window is not brought to front after: the page takes the focus now.
        if (GetForegroundWindow() == frame_.get()) focus_page();
        return {};
    }

    Status show() override {
        if (!frame_) return fail("the window is gone");
        ShowWindow(frame_.get(), std::exchange(maximize_when_shown_, false) ? SW_SHOWMAXIMIZED : SW_SHOWNA);
        return {};
    }

    Status bring_to_front() override {
        if (!frame_) return fail("the window is gone");
        return take_foreground();
    }

    Status hide() override {
        if (!frame_) return fail("the window is gone");
        leave_screen(SW_HIDE);
        return {};
    }

    Status minimize() override {
        if (!frame_) return fail("the window is gone");
        leave_screen(SW_SHOWMINNOACTIVE);
        return {};
    }

    double zoom_level() const override { return panel_ ? panel_->zoom_level() : 1.0; }

    void set_zoom_level(double level) override {
        tell_web_view([&](WebViewPanel& panel) { panel.set_zoom_level(level); });
    }

    // A minimised or maximised window's place is the one it goes back to.
    Rect place() const override {
        HWND frame = frame_.get();
        if (!frame) return {};
        if (IsIconic(frame) || IsZoomed(frame)) {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof placement;
            if (!GetWindowPlacement(frame, &placement)) return {};
            const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(frame, GWL_EXSTYLE));
            RECT normal = placement.rcNormalPosition;
            const POINT offset = workspace_offset(normal, ex_style);
            OffsetRect(&normal, offset.x, offset.y);
            return place_of(normal, static_cast<DWORD>(GetWindowLongPtrW(frame, GWL_STYLE)), ex_style,
                            dpi_of_monitor(MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST)));
        }
        RECT outer{}, client{};
        GetWindowRect(frame, &outer);
        GetClientRect(frame, &client);
        return {outer.left, outer.top, client.right - client.left, client.bottom - client.top};
    }

    // The frame takes the size of that content at the scale of the monitor it
    // goes to; a window the user may not resize keeps its size. Neither
    // activated nor raised.
    Status move_to(const Rect& place) override {
        HWND frame = frame_.get();
        if (!frame) return fail("the window is gone");
        const bool set_aside = IsIconic(frame) || IsZoomed(frame);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        if (set_aside && !GetWindowPlacement(frame, &placement))
            return fail("cannot read the window's place: " + system_error_text(GetLastError()));

        const auto style = static_cast<DWORD>(GetWindowLongPtrW(frame, GWL_STYLE));
        const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(frame, GWL_EXSTYLE));
        RECT target{place.x, place.y, place.x + place.width, place.y + place.height};
        SIZE outer = outer_size(place.width, place.height, style, ex_style,
                                dpi_of_monitor(MonitorFromRect(&target, MONITOR_DEFAULTTONEAREST)));
        if (!set_aside) {
            if (!SetWindowPos(frame, nullptr, place.x, place.y, outer.cx, outer.cy,
                              SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE | (resizable_ ? 0 : SWP_NOSIZE)))
                return fail("cannot move the window: " + system_error_text(GetLastError()));
            return {};
        }

        // It stays as it is; the place it goes back to moves.
        RECT& normal = placement.rcNormalPosition;
        if (!resizable_) outer = {normal.right - normal.left, normal.bottom - normal.top};
        target = {place.x, place.y, place.x + outer.cx, place.y + outer.cy};
        const POINT offset = workspace_offset(target, ex_style);
        OffsetRect(&target, -offset.x, -offset.y);
        normal = target;
        placement.flags &= WPF_RESTORETOMAXIMIZED;
        if (!IsWindowVisible(frame))
            placement.showCmd = SW_HIDE;
        else
            placement.showCmd = IsIconic(frame) ? SW_SHOWMINNOACTIVE : SW_SHOWNA;
        if (!SetWindowPlacement(frame, &placement))
            return fail("cannot move the window: " + system_error_text(GetLastError()));
        return {};
    }

    void load(const std::string& address) override {
        tell_web_view([&](WebViewPanel& panel) { panel.navigate(address); });
    }

    void reload() override {
        tell_web_view([](WebViewPanel& panel) { panel.reload(); });
    }

    void rest() override {
        tell_web_view([](WebViewPanel& panel) { panel.suspend(); });
    }
    void wake() override {
        tell_web_view([](WebViewPanel& panel) { panel.resume(); });
    }

    // Without the system's network list, the window keeps to its timed retries.
    void watch_network() override {
        if (network_watch_) return;
        if (auto watch = NetworkWatch::start(events_.network_back)) network_watch_ = std::move(*watch);
    }

    void stop_holding_keys() override {
        holding_keys_ = false;
        if (panel_) panel_->park_focus(false);
    }

    void destroy() override {
        if (!frame_) return;
        // A window on its way out reports nothing more; its web view goes first.
        SetWindowLongPtrW(frame_.get(), GWLP_USERDATA, 0);
        close_web_view();
        network_watch_.reset();
        frame_.reset();
        content_ = nullptr;
    }

    static LRESULT CALLBACK frame_procedure(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = window_owner<Win32Window>(frame, message, lparam);
        if (self) {
            if (const auto result = self->handle(frame, message, wparam, lparam)) return *result;
        }
        return DefWindowProcW(frame, message, wparam, lparam);
    }

    static LRESULT CALLBACK content_procedure(HWND content, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_PAINT) {
            paint_content(content);
            return 0;
        }
        // Set once the window has its content; cleared before the window goes.
        auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(content, GWLP_USERDATA));
        if (self) {
            if (const auto result = self->handle_content(message, wparam, lparam)) return *result;
        }
        return DefWindowProcW(content, message, wparam, lparam);
    }

private:
    // The foreground with the keyboard focus in the page. The system lets
    // a program take it while it is handling the user's input meant for it (a
    // hot key, a click on its tray icon, a launch that allowed it); when it
    // refuses, the window joins the input of the foreground window's thread
    // for the moment it takes its place.
    Status take_foreground() {
        HWND frame = frame_.get();
        if (!SetForegroundWindow(frame) || GetForegroundWindow() != frame) {
            HWND foreground = GetForegroundWindow();
            const DWORD own_thread = GetCurrentThreadId();
            const DWORD foreground_thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
            const bool attached = foreground_thread != 0 && foreground_thread != own_thread &&
                                  AttachThreadInput(own_thread, foreground_thread, TRUE);
            BringWindowToTop(frame);
            SetForegroundWindow(frame);
            if (attached) AttachThreadInput(own_thread, foreground_thread, FALSE);
        }
        if (GetForegroundWindow() != frame) return fail("the system kept another window in front");
        focus_page();
        return {};
    }

    // The keyboard focus into the page. The content area hands it on to the
    // web view when it gets it, and hands it on now when it has it already
    // (setting it again sends no message). A web view that has it keeps it,
    // and with it whatever is being composed.
    void focus_page() {
        if (!content_) return;
        const HWND focus = GetFocus();
        if (focus == content_)
            tell_web_view([](WebViewPanel& panel) { panel.focus(); });
        else if (!IsChild(content_, focus))
            SetFocus(content_);
    }

    // Hides or minimises the window. The web view's input method puts the
    // syllable being composed into the page when the web view loses the
    // keyboard focus: a window with the focus in it parks the focus on its
    // frame first, which keeps it while the window goes, and then lets go of
    // it, so that the window's next activation hands it to the page again.
    void leave_screen(int command) {
        HWND frame = frame_.get();
        const HWND focus = GetFocus();
        const bool focused = focus && IsChild(frame, focus);
        if (focused) {
            parking_focus_ = true;
            SetFocus(frame);
            parking_focus_ = false;
        }
        ShowWindow(frame, command);
        if (focused && GetFocus() == frame) SetFocus(nullptr);
    }

    // Keys typed before the page can take them reach the content area: the
    // page takes no focus from it until its document has loaded or the hold ends.
    void hold_keys() {
        holding_keys_ = true;
        held_keys_.emplace([this](const INPUT& key) { type_again(key); }, events_.key_hold->key);
        panel_->park_focus(true);
    }

    // A held key, typed into the system's input, goes where the keyboard
    // focus is: to the page, which takes the focus first if it has not yet.
    // With another window in front, it would go to another program: it is dropped.
    void type_again(const INPUT& key) {
        if (GetForegroundWindow() != frame_.get()) return;
        if (panel_) panel_->park_focus(false);
        INPUT event = key;
        SendInput(1, &event, sizeof event);
    }

    std::optional<LRESULT> handle_content(UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case WM_SIZE:
                tell_web_view([](WebViewPanel& panel) { panel.resize(); });
                return 0;
            case WM_SETFOCUS:
                tell_web_view([](WebViewPanel& panel) { panel.focus(); });
                return 0;
            default:
                break;
        }
        if (message < WM_KEYFIRST || message > WM_KEYLAST || !holding_keys_) return std::nullopt;
        bool held = false;
        run_guarded([&] { held = held_keys_->take(message, wparam, lparam); });
        return held ? std::optional<LRESULT>(0) : std::nullopt;
    }

    void close_web_view() {
        if (content_) SetWindowLongPtrW(content_, GWLP_USERDATA, 0);
        panel_.reset();
    }

    template <typename Action>
    void tell_web_view(Action&& action) {
        run_guarded([&] {
            if (panel_) action(*panel_);
        });
    }

    void report_visibility(bool visible) {
        run_guarded([&] {
            if (events_.visibility_changed) events_.visibility_changed(visible);
        });
    }

    void report(WindowEventKind kind) {
        run_guarded([&] {
            if (events_.other) events_.other(kind);
        });
    }

    std::optional<LRESULT> handle(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case WM_CLOSE:
                // The runtime decides; the window never destroys itself.
                run_guarded([&] {
                    if (events_.close_requested) events_.close_requested();
                });
                return 0;
            case WM_SIZE:
                if (content_) MoveWindow(content_, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
                // A minimised window's page stops drawing, like a hidden one's.
                tell_web_view([&](WebViewPanel& panel) {
                    panel.set_visible(wparam != SIZE_MINIMIZED && IsWindowVisible(frame));
                });
                report_visibility(wparam != SIZE_MINIMIZED && IsWindowVisible(frame));
                report(WindowEventKind::Resized);
                return 0;
            case WM_SHOWWINDOW:
                tell_web_view([&](WebViewPanel& panel) { panel.set_visible(wparam != FALSE && !IsIconic(frame)); });
                report_visibility(wparam != FALSE && !IsIconic(frame));
                return std::nullopt;
            case WM_MOVE:
                tell_web_view([](WebViewPanel& panel) { panel.parent_moved(); });
                report(WindowEventKind::Moved);
                return 0;
            case WM_ACTIVATE:
                report(WindowEventKind::Focused);
                return std::nullopt;
            case WM_SETFOCUS:
                if (content_ && !parking_focus_) SetFocus(content_);
                return 0;
            case WM_GETMINMAXINFO:
                apply_minimum_size(frame, reinterpret_cast<MINMAXINFO*>(lparam));
                return 0;
            case WM_DPICHANGED: {
                const auto* suggested = reinterpret_cast<const RECT*>(lparam);
                SetWindowPos(frame, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                             suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
                report(WindowEventKind::ScaleFactorChanged);
                return 0;
            }
            case WM_SETTINGCHANGE:
                if (lparam && std::wcscmp(reinterpret_cast<const wchar_t*>(lparam), L"ImmersiveColorSet") == 0)
                    report(WindowEventKind::ThemeChanged);
                return std::nullopt;
            case WM_DROPFILES:
                DragFinish(reinterpret_cast<HDROP>(wparam));
                report(WindowEventKind::FileDrop);
                return 0;
            case WM_NCDESTROY:
                // Destroyed from outside the shell: nothing is left to destroy later.
                (void)frame_.release();
                content_ = nullptr;
                panel_.reset();
                network_watch_.reset();
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }

    // The configured sizes fitted to the work area at this scale; the minimum
    // size is kept for the window's later sizing.
    WindowConfig fitted_to(const WindowConfig& config, const RECT& work, DWORD style, DWORD ex_style, UINT dpi) {
        const SIZE frame = outer_size(0, 0, style, ex_style, dpi);
        const WindowConfig fitted =
            fit_to_work_area(config, {.width = double(work.right - work.left),
                                      .height = double(work.bottom - work.top),
                                      .frame_width = double(frame.cx),
                                      .frame_height = double(frame.cy),
                                      .scale = double(dpi) / BaseDpi});
        min_width_ = fitted.min_width;
        min_height_ = fitted.min_height;
        return fitted;
    }

    void apply_minimum_size(HWND frame, MINMAXINFO* limits) const {
        if (!min_width_ && !min_height_) return;
        const UINT dpi = dpi_of_window(frame);
        const SIZE outer = outer_size(scale(min_width_.value_or(0), dpi), scale(min_height_.value_or(0), dpi),
                                      static_cast<DWORD>(GetWindowLongPtrW(frame, GWL_STYLE)),
                                      static_cast<DWORD>(GetWindowLongPtrW(frame, GWL_EXSTYLE)), dpi);
        if (min_width_) limits->ptMinTrackSize.x = outer.cx;
        if (min_height_) limits->ptMinTrackSize.y = outer.cy;
    }

    NativeWindowEvents events_;
    std::optional<double> min_width_;
    std::optional<double> min_height_;
    bool resizable_;
    bool maximize_when_shown_ = false;  // made hidden and maximised: maximised when it is first shown
    UniqueWindow frame_;
    HWND content_ = nullptr;  // a child: destroyed with the frame
    std::unique_ptr<WebViewPanel> panel_;
    std::unique_ptr<NetworkWatch> network_watch_;  // once watched, while the system has one
    bool holding_keys_ = false;          // until the runtime says the hold is over
    std::optional<HeldKeys> held_keys_;  // of a window that holds what is typed; kept until the window goes
    bool parking_focus_ = false;         // the frame takes the keyboard focus and keeps it
};

Status register_classes() {
    WNDCLASSEXW frame{};
    frame.cbSize = sizeof frame;
    frame.lpfnWndProc = &Win32Window::frame_procedure;
    frame.hInstance = executable_module();
    frame.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    frame.lpszClassName = FrameClass;

    WNDCLASSEXW content = frame;
    content.style = CS_HREDRAW | CS_VREDRAW;  // the text is centred: repaint all of it on resize
    content.lpfnWndProc = &Win32Window::content_procedure;
    content.lpszClassName = ContentClass;

    for (const WNDCLASSEXW* window_class : {&frame, &content})
        if (!RegisterClassExW(window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return fail("cannot register a window class: " + system_error_text(GetLastError()));
    return {};
}

}  // namespace

Result<std::unique_ptr<NativeWindow>> create_native_window(const WindowConfig& config, NativeWindowEvents events,
                                                           HICON icon, const WebViewContext& web_views, bool popup) {
    if (auto registered = register_classes(); !registered) return std::unexpected(registered.error());
    auto window = std::make_unique<Win32Window>(std::move(events), config);
    if (auto opened = window->open(config, icon, web_views, popup); !opened) return std::unexpected(opened.error());
    return std::unique_ptr<NativeWindow>(std::move(window));
}

}  // namespace selvaro::shell::win32

/*
 * Puts an icon into the notification area through a hidden window of its own and turns what
 * happens there into pointer, menu and balloon callbacks. Opening the tray builds the image, the
 * menu and the window before adding the icon, because the system addresses the icon by that
 * window. From then on control enters through the window procedure, which passes on icon messages
 * and adds the icon again when the taskbar is recreated. Menu commands are tied to item ids by
 * position, so both must keep the order of the spec.
 */
#include "shell/win32/tray.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "shell/win32/handles.h"
#include "shell/win32/icon.h"
#include "shell/win32/loop.h"
#include "shell/win32/text.h"

namespace selvaro::shell::win32 {
namespace {

constexpr wchar_t TrayWindowClass[] = L"SelvaroTray";
// The message the notification area sends the tray window about the icon.
constexpr UINT TrayCallbackMessage = WM_APP + 1;
constexpr UINT TrayIconId = 1;

struct PointerMessage {
    UINT message;
    TrayPointerEvent::Kind kind;
    MouseButton button;
    ButtonState state;
};

// Searched by on_icon_message; a mouse message missing here is ignored. A move has no button, so
// its Left and Up only fill the fields.
constexpr PointerMessage PointerMessages[] = {
    {WM_LBUTTONDOWN, TrayPointerEvent::Kind::Click, MouseButton::Left, ButtonState::Down},
    {WM_LBUTTONUP, TrayPointerEvent::Kind::Click, MouseButton::Left, ButtonState::Up},
    {WM_RBUTTONDOWN, TrayPointerEvent::Kind::Click, MouseButton::Right, ButtonState::Down},
    {WM_RBUTTONUP, TrayPointerEvent::Kind::Click, MouseButton::Right, ButtonState::Up},
    {WM_MBUTTONDOWN, TrayPointerEvent::Kind::Click, MouseButton::Middle, ButtonState::Down},
    {WM_MBUTTONUP, TrayPointerEvent::Kind::Click, MouseButton::Middle, ButtonState::Up},
    {WM_LBUTTONDBLCLK, TrayPointerEvent::Kind::DoubleClick, MouseButton::Left, ButtonState::Down},
    {WM_RBUTTONDBLCLK, TrayPointerEvent::Kind::DoubleClick, MouseButton::Right, ButtonState::Down},
    {WM_MBUTTONDBLCLK, TrayPointerEvent::Kind::DoubleClick, MouseButton::Middle, ButtonState::Down},
    {WM_MOUSEMOVE, TrayPointerEvent::Kind::Move, MouseButton::Left, ButtonState::Up},
};

class IconTray final : public Win32Tray {
public:
    // Copies only what later events need; open makes the system objects, since it can report a
    // failure.
    IconTray(const TrayIconSpec& spec, NativeTrayEvents events)
        : events_(std::move(events)), menu_on_left_click_(spec.menu_on_left_click), tooltip_(to_utf16(spec.tooltip)) {
        for (const auto& item : spec.menu.items) menu_ids_.push_back(item.id);
    }

    // Also runs after an open that failed part way, so each step checks what exists. The icon goes
    // first, while its window still lives; clearing the window's pointer then keeps messages sent
    // during its destruction from being led to this object.
    ~IconTray() override {
        if (added_) {
            NOTIFYICONDATAW data = icon_data(0);
            Shell_NotifyIconW(NIM_DELETE, &data);
        }
        if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
    }

    IconTray(const IconTray&) = delete;
    IconTray& operator=(const IconTray&) = delete;

    Status open(const TrayIconSpec& spec) {
        icon_ = SELVARO_TRY(icon_from_rgba(spec.icon));
        SELVARO_TRY(build_menu(spec.menu));

        if (!register_window_class(TrayWindowClass, &IconTray::procedure))
            return fail("cannot register the tray window class: " + system_error_text(GetLastError()));
        // A hidden top-level window rather than a message-only one: only
        // top-level windows hear that the taskbar was created again.
        window_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, TrayWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      executable_module(), this));
        if (!window_) return fail("cannot create the tray window: " + system_error_text(GetLastError()));
        // Window and id stay the same when the icon is added again, so an anchor handed out
        // earlier still addresses it.
        anchor_ = std::make_shared<TrayAnchor>(TrayAnchor{window_.get(), TrayIconId});

        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        if (!add_icon()) return fail("the notification area refused the tray icon");
        return {};
    }

    std::weak_ptr<const TrayAnchor> anchor() const override { return anchor_; }
    void on_balloon_click(std::function<void()> clicked) override { balloon_clicked_ = std::move(clicked); }

private:
    // Numbers the items from 1 in the order the constructor stored their ids; skipping an item
    // here would shift every later choice.
    Status build_menu(const Menu& menu) {
        menu_.reset(CreatePopupMenu());
        if (!menu_) return fail("cannot create the tray menu: " + system_error_text(GetLastError()));
        UINT command = 1;  // 0 is what the menu returns when nothing was chosen
        for (const auto& item : menu.items) {
            std::wstring text = to_utf16(item.text);
            if (item.accelerator) text += L"\t" + to_utf16(*item.accelerator);
            if (!AppendMenuW(menu_.get(), MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), command++,
                             text.c_str()))
                return fail("cannot add the menu item " + item.id + ": " + system_error_text(GetLastError()));
        }
        return {};
    }

    NOTIFYICONDATAW icon_data(UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window_.get();
        data.uID = TrayIconId;
        data.uFlags = flags;
        return data;
    }

    bool add_icon() {
        NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
        data.uCallbackMessage = TrayCallbackMessage;
        data.hIcon = icon_.get();
        copy_to_field(data.szTip, tooltip_);
        // Set on every attempt: if a recreated taskbar refuses the icon, the destructor has
        // nothing to delete.
        added_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        return added_;
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = window_owner<IconTray>(window, message, lparam);
        if (self && message == TrayCallbackMessage) {
            // No NIM_SETVERSION is sent, so lparam is the plain mouse or balloon message.
            run_guarded([&] { self->on_icon_message(static_cast<UINT>(lparam)); });
            return 0;
        }
        // Zero means the registration failed; without that test the WM_NULL posted by show_menu,
        // which is message 0, would then count as a new taskbar.
        if (self && self->taskbar_created_ != 0 && message == self->taskbar_created_) {
            // Explorer started again: the icon it knew is gone.
            self->add_icon();
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    void on_icon_message(UINT message) {
        if (message == NIN_BALLOONUSERCLICK) {
            if (balloon_clicked_) balloon_clicked_();
            return;
        }
        for (const auto& known : PointerMessages) {
            if (known.message != message) continue;
            // The icon message carries no position, so the cursor is asked for it.
            POINT pointer{};
            GetCursorPos(&pointer);
            if (events_.pointer)
                events_.pointer(TrayPointerEvent{known.kind, known.button, known.state, pointer.x, pointer.y});
            // A release opens the menu, after the pointer callback has run. The test for Click
            // matters: a move is listed as Left and Up and would otherwise open the menu on mere
            // hovering when menu_on_left_click_ is set.
            const bool opens_menu = known.kind == TrayPointerEvent::Kind::Click && known.state == ButtonState::Up &&
                                    (known.button == MouseButton::Right ||
                                     (known.button == MouseButton::Left && menu_on_left_click_));
            if (opens_menu) show_menu(pointer);
            return;
        }
    }

    void show_menu(POINT at) {
        // TrackPopupMenu handles messages while it waits, so another click can arrive here before
        // the first menu has closed.
        if (menu_open_ || menu_ids_.empty()) return;
        menu_open_ = true;
        // The menu closes when the user clicks elsewhere only if its owner is
        // in the foreground; the extra message lets it close cleanly.
        SetForegroundWindow(window_.get());
        const UINT alignment = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
        // TPM_RETURNCMD makes the call return the chosen command, with 0 for no choice or a
        // failure. With three items, choosing the second returns 2, which picks menu_ids_[1].
        const int chosen = static_cast<int>(TrackPopupMenu(menu_.get(),
                                                           TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
                                                               TPM_BOTTOMALIGN | alignment,
                                                           at.x, at.y, 0, window_.get(), nullptr));
        PostMessageW(window_.get(), WM_NULL, 0, 0);
        menu_open_ = false;
        if (chosen > 0 && static_cast<std::size_t>(chosen) <= menu_ids_.size() && events_.menu)
            events_.menu(menu_ids_[static_cast<std::size_t>(chosen) - 1]);
    }

    // Members are destroyed from the bottom up: the anchor expires first, then the window goes,
    // and the menu and the icon image only after it.
    NativeTrayEvents events_;
    std::function<void()> balloon_clicked_;
    bool menu_on_left_click_;
    std::wstring tooltip_;
    std::vector<std::string> menu_ids_;  // by command number - 1
    UniqueIcon icon_;
    UniqueMenu menu_;
    UniqueWindow window_;
    std::shared_ptr<TrayAnchor> anchor_;
    UINT taskbar_created_ = 0;
    bool added_ = false;
    bool menu_open_ = false;
};

}  // namespace

Result<std::unique_ptr<Win32Tray>> create_tray_icon(const TrayIconSpec& spec, NativeTrayEvents events) {
    auto tray = std::make_unique<IconTray>(spec, std::move(events));
    SELVARO_TRY(tray->open(spec));
    return std::unique_ptr<Win32Tray>(std::move(tray));
}

}  // namespace selvaro::shell::win32

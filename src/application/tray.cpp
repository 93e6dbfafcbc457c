/*
 * Puts the program's icon in the tray and answers its menu and clicks. build_tray registers the
 * two handlers below it; they act through the shell they are given and keep no state.
 */
#include "tray.h"

#include "main_window.h"
#include "notices.h"

namespace selvaro {

shell::Status build_tray(const shell::ShellHandle& shell) {
    // The ids are what on_tray_menu_event compares: an id changed only here would leave its item
    // without effect. A failed item returns before the icon is created.
    auto show = SELVARO_TRY(shell::MenuItem::text_item("show", "Selvaro 열기", true, std::nullopt));
    auto notify_test = SELVARO_TRY(shell::MenuItem::text_item("notify_test", "알림 동작 확인", true, std::nullopt));
    auto quit = SELVARO_TRY(shell::MenuItem::text_item("quit", "종료", true, std::nullopt));

    SELVARO_TRY(shell.create_tray_icon(shell::TrayIconSpec{
        .tooltip = "AI Selvaro — 좌클릭하여 열기",
        .icon = shell.default_window_icon(),
        .menu = shell::Menu::with_items({std::move(show), std::move(notify_test), std::move(quit)}),
        .menu_on_left_click = false,
        .on_menu_event = on_tray_menu_event,
        .on_pointer_event = on_tray_click,
    }));
    return {};
}

void on_tray_menu_event(const shell::ShellHandle& shell, const shell::MenuEvent& event) {
    if (event.id == "show") {
        show_main_window(shell);
    } else if (event.id == "notify_test") {
        send_test_notification(shell);
    } else if (event.id == "quit") {
        shell.exit(0);
    }
}

void on_tray_click(const shell::TrayIcon& tray, const shell::TrayPointerEvent& event) {
    using Kind = shell::TrayPointerEvent::Kind;
    // Acting on the release alone shows the window once per click, not on both press and release.
    // The menu is kept off the left button so that this click is free for it.
    if (event.kind == Kind::Click && event.button == shell::MouseButton::Left &&
        event.state == shell::ButtonState::Up)
        show_main_window(tray.shell());
}

}  // namespace selvaro

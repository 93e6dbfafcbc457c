#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "shell/platform.h"

namespace selvaro::shell::win32 {

// Where a tray icon sits in the notification area: what the system needs to
// address it (and to show a balloon on it). Valid while the icon lives.
struct TrayAnchor {
    HWND window = nullptr;
    UINT icon_id = 0;
};

class Win32Tray : public NativeTray {
public:
    // The anchor, which expires with the icon.
    virtual std::weak_ptr<const TrayAnchor> anchor() const = 0;
    // What a click on the icon's balloon (or the notification it became) does.
    virtual void on_balloon_click(std::function<void()> clicked) = 0;
};

// Adds the icon to the notification area, with its tooltip and its menu.
// Created and destroyed on the event-loop thread; events arrive there.
Result<std::unique_ptr<Win32Tray>> create_tray_icon(const TrayIconSpec& spec, NativeTrayEvents events);

}  // namespace selvaro::shell::win32

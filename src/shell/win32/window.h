#pragma once

#include <windows.h>

#include <memory>

#include "shell/platform.h"
#include "shell/win32/web_view_panel.h"

namespace selvaro::shell::win32 {

// A top-level window from its settings, with `icon` (kept alive by the caller)
// as its big and small icon, and a web view made from `web_views` on the
// page of the settings. Created on the event-loop thread, and used there. A
// pop-up loads no page of its own: its web view goes to the page's request
// for a new window that the runtime made it for.
Result<std::unique_ptr<NativeWindow>> create_native_window(const WindowConfig& config, NativeWindowEvents events,
                                                           HICON icon, const WebViewContext& web_views, bool popup);

}  // namespace selvaro::shell::win32

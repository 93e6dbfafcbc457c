#pragma once

#include <windows.h>

#include <memory>

#include "shell/platform.h"

namespace selvaro::shell::win32 {

// A top-level window from its settings, with `icon` (kept alive by the caller)
// as its big and small icon. Created on the event-loop thread, and used there.
Result<std::unique_ptr<NativeWindow>> create_native_window(const WindowConfig& config, NativeWindowEvents events,
                                                           HICON icon);

}  // namespace selvaro::shell::win32

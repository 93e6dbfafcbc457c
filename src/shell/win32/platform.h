#pragma once

#include <memory>

#include "shell/platform.h"

namespace selvaro::shell::win32 {

// The Win32 platform: message loop, top-level windows, the tray icon with its
// balloons, hot keys and the shell's opener.
std::unique_ptr<Platform> create_platform();

}  // namespace selvaro::shell::win32

#pragma once

// Messages to the user outside the program's windows: a windowed program has
// no console, so a message box is where its user reads them.

#include <windows.h>

#include <string_view>

namespace selvaro::shell::win32 {

// A message box titled UserMessageTitle with `icon` (MB_ICONWARNING, MB_ICONERROR);
// returns once the user dismissed it.
void show_user_message(std::string_view text, UINT icon);

}  // namespace selvaro::shell::win32

#pragma once

// Display scaling. Sizes in the shell are logical pixels; the system wants
// physical ones. The functions that tell a monitor's own scale came with later
// Windows versions and are looked up at run time, with the system-wide scale
// as the answer where they are missing.

#include <windows.h>

namespace selvaro::shell::win32 {

inline constexpr UINT BaseDpi = 96;  // 100 %

// Asks the system for each window's own monitor scale (per-monitor awareness,
// version 2 where there is one), for the process or else for the calling
// thread, which must be the one that creates the windows.
void use_per_monitor_scaling();

UINT dpi_of_monitor(HMONITOR monitor);
UINT dpi_of_window(HWND window);

// Logical pixels to physical ones at `dpi`.
int scale(double logical, UINT dpi);

// The outer size of a window whose client area is `client_width` x
// `client_height` physical pixels, with the frame of its styles at `dpi`.
SIZE outer_size(int client_width, int client_height, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace selvaro::shell::win32

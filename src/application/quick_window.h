#pragma once

#include "selvaro/shell.h"

namespace selvaro {

inline constexpr const char* QuickWindowLabel = "quick";

// The settings of the quick-question window, on the service's "/quick" page.
shell::WindowConfig quick_window_config(std::string_view service_origin);

// Brings the quick window back, or creates it.
void open_quick_window(const shell::ShellHandle& shell);

}  // namespace selvaro

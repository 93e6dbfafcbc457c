#pragma once

// Starting the program, hidden in the tray, when the user logs in: the way
// the platform does it. CMake picks the implementation for the platform.

#include "selvaro/result.h"

namespace selvaro {

// Turns starting at log-in on or off for the user running the program.
shell::Status set_start_at_login(bool enabled);

}  // namespace selvaro

#pragma once

#include <string>

#include "shell/result.h"

namespace selvaro::shell::win32 {

// Opens an address with the program the user chose for its scheme.
Status open_with_default_handler(const std::string& url);

}  // namespace selvaro::shell::win32

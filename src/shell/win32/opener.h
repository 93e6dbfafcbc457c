#pragma once

#include <string>

#include "selvaro/result.h"

namespace selvaro::shell::win32 {

// Opens an address with the program the user chose for its scheme.
Status open_with_default_handler(const std::string& url);

// Shows a folder in the file manager; anything but an existing folder is refused,
// so that no file is ever run this way.
Status open_folder(const std::string& folder);

}  // namespace selvaro::shell::win32

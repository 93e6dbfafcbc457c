#pragma once

// Sets the application user model id of a shell link (.lnk) file by writing
// its property store into the file's extra data, in the link file format's
// documented layout: the id the taskbar and notifications group the program
// under. Everything else in the file is kept as it is.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "selvaro/result.h"

namespace selvaro::packaging {

// The link's bytes with the id set (replacing one already there), or why the
// bytes are not a link file this can change.
shell::Result<std::vector<std::uint8_t>> with_app_user_model_id(std::vector<std::uint8_t> link,
                                                                std::u16string_view id);

}  // namespace selvaro::packaging

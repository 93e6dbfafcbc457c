#pragma once

// The user's XDG autostart entry for the program: a desktop entry in
// $XDG_CONFIG_HOME/autostart that the session starts at log-in.

#include <filesystem>
#include <string>
#include <string_view>

#include "selvaro/result.h"

namespace selvaro {

// The entry's text for the executable at `executable`; fails for a path a
// desktop entry cannot name (a line break in it).
shell::Result<std::string> xdg_autostart_entry(const std::filesystem::path& executable);

// $XDG_CONFIG_HOME/autostart/<identifier>.desktop, with ~/.config when the
// variable is unset, empty or not absolute; null arguments stand for unset variables.
shell::Result<std::filesystem::path> xdg_autostart_file(const char* xdg_config_home, const char* home);

// Writes the entry (replacing the file whole) or removes it; removing an entry
// that is not there succeeds.
shell::Status write_xdg_autostart(const std::filesystem::path& file, bool enabled,
                                  const std::filesystem::path& executable);

}  // namespace selvaro

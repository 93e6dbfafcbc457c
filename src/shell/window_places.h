#pragma once

// What the program remembers of its windows across restarts: where each one
// was and how large, whether it was maximised, and its page zoom. Kept in a
// small JSON file, replaced as a whole so that it is never half written. A
// file that is damaged or not ours is left alone and counts as empty; the
// next save replaces it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "selvaro/result.h"
#include "shell/window_place.h"

namespace selvaro::shell {

struct RememberedWindow {
    std::optional<Rect> place;  // its place when not maximised
    bool maximized = false;
    std::optional<double> zoom;
    bool operator==(const RememberedWindow&) const = default;
};

// By window label.
using RememberedWindows = std::map<std::string, RememberedWindow, std::less<>>;

// The windows a file's text names; nothing when the text is not a file of ours
// or any value in it is out of bounds.
std::optional<RememberedWindows> read_remembered_windows(std::string_view text);
std::string write_remembered_windows(const RememberedWindows& windows);

// The windows the file at `path` names; none when it is missing, unreadable or not ours.
RememberedWindows load_remembered_windows(const std::filesystem::path& path);
// Writes the file beside its place under a temporary name and renames it over
// the old one, making its folder when missing.
Status save_remembered_windows(const std::filesystem::path& path, const RememberedWindows& windows);

}  // namespace selvaro::shell

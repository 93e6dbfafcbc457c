#pragma once

// The name a downloaded file gets in the user's download folder. It is the
// name the server gives (the engine reads it from Content-Disposition), else
// the last segment of the address, made safe: it never leaves the folder (no
// path separators, no "..", no leading dot), holds no control characters or
// characters Windows does not allow, is no name Windows reserves for a
// device, does not end in a dot or a space, and fits in 255 bytes of UTF-8
// with its extension kept. Nothing is ever overwritten: a name that is taken
// becomes "name (1).ext", "name (2).ext", and so on.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro::shell {

// How a download of a page ended.
struct DownloadEnd {
    enum class Failure { Network, Cancelled, Disk };
    std::string name;    // the file's name in the folder (when it failed: the one it would have had)
    std::string folder;  // the user's download folder
    std::optional<Failure> failure;  // none: the file is complete and in the folder under its name
    std::string detail;              // what the engine or the system said of a failure, for the log
};

// What a file of an empty name is called.
inline constexpr std::string_view FallbackDownloadName = "download";

// The safe name for a download: `suggested` is the server's name as the
// engine gives it (empty when there is none), `address` where it came from.
std::string download_name(std::string_view suggested, std::string_view address);

// The first of name, "name (1).ext", "name (2).ext", ... up to "(9999)" that
// `taken` says is free, else the last of them; each within 255 bytes.
std::string unique_download_name(const std::string& name, const std::function<bool(const std::string&)>& taken);

}  // namespace selvaro::shell

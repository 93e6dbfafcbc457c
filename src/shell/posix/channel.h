#pragma once

// Where the copies of the program meet: a lock file and a socket beside it,
// in a directory only this user can enter: $XDG_RUNTIME_DIR, or else a
// private directory in /tmp.

#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>

namespace selvaro::shell::posix {

struct Channel {
    std::string lock_path;
    std::string socket_path;
    std::string temporary_socket_path;  // bound first, then renamed over socket_path
};

std::optional<sockaddr_un> socket_address(const std::string& path);

// Nothing when there is no directory that is ours alone, or `identifier` is
// no plain file name.
std::optional<Channel> locate_channel(std::string_view identifier);

}  // namespace selvaro::shell::posix

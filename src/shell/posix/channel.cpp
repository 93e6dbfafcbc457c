/*
 * Works out the paths of one identifier's lock file and sockets, and turns a path into a socket
 * address. locate_channel first refuses an identifier that is no plain file name, then tries the
 * runtime directory and after it the one in /tmp, which is created on demand. No lock or socket is
 * opened here; the caller gets only paths.
 */
#include "shell/posix/channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace selvaro::shell::posix {
namespace {

constexpr std::string_view LockSuffix = "-sim";
constexpr std::string_view SocketSuffix = "-siw";

// Strictly less leaves room for the terminating zero: with the 108 bytes Linux gives sun_path, 107
// characters fit and 108 do not.
bool fits_socket_address(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

// $XDG_RUNTIME_DIR, when it is ours alone.
std::optional<std::string> session_runtime_directory() {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    if (!value || value[0] != '/') return std::nullopt;
    struct stat info{};
    if (::stat(value, &info) != 0) return std::nullopt;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    return std::string(value);
}

// /tmp/<identifier>-<uid>, made private if it is new. One that is anything
// else than our own real 0700 directory (someone may have planted it) is not used.
std::optional<std::string> private_temporary_directory(std::string_view identifier) {
    const uid_t uid = ::geteuid();
    std::string path = "/tmp/" + std::string(identifier) + "-" + std::to_string(uid);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info{};
    // lstat, not stat, so that a symbolic link under this name is seen as a link and refused,
    // wherever it points.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    // The mask takes in the set-id and sticky bits, so 01700 is refused just as 0755 is.
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 07777) != 0700) return std::nullopt;
    return path;
}

// The identifier names files, so it must be a plain file name.
bool is_plain_name(std::string_view identifier) {
    return !identifier.empty() && identifier.front() != '.' && identifier.find('/') == std::string_view::npos &&
           identifier.find('\0') == std::string_view::npos;
}

}  // namespace

std::optional<sockaddr_un> socket_address(const std::string& path) {
    if (!fits_socket_address(path)) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::optional<Channel> locate_channel(std::string_view identifier) {
    if (!is_plain_name(identifier)) return std::nullopt;
    auto channel_in = [identifier](const std::string& directory) -> std::optional<Channel> {
        const std::string base = directory + "/" + std::string(identifier);
        Channel channel{base + std::string(LockSuffix), base + std::string(SocketSuffix),
                        base + std::string(SocketSuffix) + "." + std::to_string(::getpid())};
        // The temporary path is the longer of the two socket paths, so when it fits, socket_path
        // does too.
        if (!fits_socket_address(channel.temporary_socket_path)) return std::nullopt;
        return channel;
    };
    // A runtime directory whose path is too long for a socket address also leads on to /tmp.
    if (auto directory = session_runtime_directory())
        if (auto channel = channel_in(*directory)) return channel;
    if (auto directory = private_temporary_directory(identifier)) return channel_in(*directory);
    return std::nullopt;
}

}  // namespace selvaro::shell::posix

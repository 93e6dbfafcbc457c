/*
 * Reads a socket without blocking, even when the descriptor itself is in blocking mode, and
 * retries interrupted calls so that callers never handle EINTR.
 */
#include "shell/posix/handover_frame.h"

#include <sys/socket.h>

#include <cerrno>

namespace selvaro::shell::posix {

std::optional<ssize_t> receive_now(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
        return got;
    }
}

}  // namespace selvaro::shell::posix

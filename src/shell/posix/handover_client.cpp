/*
 * Delivers one hand-over through a non-blocking socket, with a single deadline shared by
 * connecting, sending and waiting. hand_over connects, passes header and data to send_within, then
 * waits for one byte back. The result tells how far it got: NoListener when connecting failed
 * outright, TimedOut when the deadline passed, Ended when the connection broke or closed without
 * an answer.
 */
#include "shell/posix/handover_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "selvaro/handover.h"
#include "shell/posix/channel.h"
#include "shell/posix/handover_frame.h"
#include "shell/posix/unique_fd.h"

namespace selvaro::shell::posix {
namespace {

using Clock = InstanceTransport::Clock;
using Delivery = InstanceTransport::Delivery;

// Waits until `fd` is ready for `events` (or has failed); false when the deadline passes first.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Rounded up, so 0.4 ms left polls for 1 ms instead of counting as passed. Computed anew
        // after a signal, so interruptions do not extend the wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready = {fd, events, 0};
        const int count = ::poll(&ready, 1, static_cast<int>(left));
        if (count < 0 && errno == EINTR) continue;
        // A poll error counts as ready too: the caller's next send or receive then reports it.
        return count != 0;
    }
}

// Sends all of `bytes`; what the delivery came to when that failed.
std::optional<Delivery> send_within(int connection, const std::uint8_t* bytes, std::size_t size,
                                    Clock::time_point deadline) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, a first copy that has closed its end would by default kill this
        // process with SIGPIPE.
        const ssize_t sent = ::send(connection, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_ready(connection, POLLOUT, deadline)) return Delivery::TimedOut;
        } else if (!(sent < 0 && errno == EINTR)) {
            return Delivery::Ended;
        }
    }
    return std::nullopt;
}

}  // namespace

Delivery hand_over(const std::string& socket_path, std::span<const std::uint8_t> data, Clock::time_point deadline) {
    const auto address = socket_address(socket_path);
    if (!address) return Delivery::NoListener;
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!connection) return Delivery::NoListener;
    // A first copy that takes no connections leaves its queue full; connecting then says "try again".
    while (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return Delivery::NoListener;
        if (Clock::now() >= deadline) return Delivery::TimedOut;
        std::this_thread::sleep_for(RetryPause);
    }

    const FrameHeader header{HandoverDataTag, static_cast<std::uint32_t>(data.size())};
    // Empty data needs no case of its own: send_within returns at once for size 0, and the header
    // alone is the frame.
    for (const auto& [bytes, size] : {std::pair{reinterpret_cast<const std::uint8_t*>(&header), sizeof header},
                                      std::pair{data.data(), data.size()}})
        if (const auto failed = send_within(connection.get(), bytes, size, deadline)) return *failed;
    if (!wait_ready(connection.get(), POLLIN, deadline)) return Delivery::TimedOut;
    std::uint8_t answer = 0;
    // The byte's value is not looked at; a closed end, an error or nothing to read all come to
    // Ended.
    return receive_now(connection.get(), &answer, 1) == 1 ? Delivery::Answered : Delivery::Ended;
}

}  // namespace selvaro::shell::posix

// One copy per user session on POSIX systems: a lock file held with flock()
// marks the first copy, and a Unix stream socket beside it carries the
// hand-over of later copies. Both live in a directory only this user can
// enter: $XDG_RUNTIME_DIR, or else a private directory in /tmp.
//
// Compiled into the executable itself, not the platform module, so a second
// copy decides and ends without ever loading the toolkit.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "shell/handover.h"
#include "shell/single_instance.h"

namespace selvaro::shell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view LockSuffix = "-sim";
constexpr std::string_view SocketSuffix = "-siw";
constexpr std::uint8_t AnswerByte = 1;

// A hand-over larger than this is cut short by the sender and refused by the
// receiver. The system keeps command lines below it (to a quarter of the
// stack limit: 2 MiB by default).
constexpr std::uint32_t MaxHandoverBytes = 4u << 20;
// How long a connected peer may take to deliver its frame, so that a silent
// one cannot hold the channel.
constexpr auto FrameReadTimeout = std::chrono::seconds(3);
// How long a later copy keeps trying to reach a first copy that holds the
// lock but has not put its socket in place yet.
constexpr auto ConnectPatience = std::chrono::seconds(2);
constexpr auto RetryPause = std::chrono::milliseconds(20);
// Hand-overs that go unanswered because the first copy was ending meanwhile.
constexpr int MaxHandoverAttempts = 3;

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct FrameHeader {
    std::uint32_t tag;
    std::uint32_t length;
};

struct Channel {
    std::string lock_path;
    std::string socket_path;
    std::string temporary_socket_path;  // bound first, then renamed over socket_path
};

bool fits_socket_address(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

std::optional<sockaddr_un> socket_address(const std::string& path) {
    if (!fits_socket_address(path)) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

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
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & 07777) != 0700) return std::nullopt;
    return path;
}

// The identifier names files, so it must be a plain file name.
bool is_plain_name(std::string_view identifier) {
    return !identifier.empty() && identifier.front() != '.' && identifier.find('/') == std::string_view::npos &&
           identifier.find('\0') == std::string_view::npos;
}

std::optional<Channel> locate_channel(std::string_view identifier) {
    if (!is_plain_name(identifier)) return std::nullopt;
    auto channel_in = [identifier](const std::string& directory) -> std::optional<Channel> {
        const std::string base = directory + "/" + std::string(identifier);
        Channel channel{base + std::string(LockSuffix), base + std::string(SocketSuffix),
                        base + std::string(SocketSuffix) + "." + std::to_string(::getpid())};
        if (!fits_socket_address(channel.temporary_socket_path)) return std::nullopt;
        return channel;
    };
    if (auto directory = session_runtime_directory())
        if (auto channel = channel_in(*directory)) return channel;
    if (auto directory = private_temporary_directory(identifier)) return channel_in(*directory);
    return std::nullopt;
}

// Waits until `fd` is readable; false when `stop_fd` becomes readable first,
// the deadline passes, or poll fails.
bool wait_readable(int fd, int stop_fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || fds[1].revents != 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

bool read_exactly(int fd, void* buffer, std::size_t size, int stop_fd, Clock::time_point deadline) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        if (!wait_readable(fd, stop_fd, deadline)) return false;
        const ssize_t got = ::recv(fd, bytes, size, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_all(int fd, const void* buffer, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The answer of one hand-over, given from whichever thread handles it.
class Reply {
public:
    void settle() {
        std::lock_guard lock(mutex_);
        settled_ = true;
        changed_.notify_all();
    }
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    // True once settled; false when cancelled first.
    bool wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return settled_ || cancelled_; });
        return settled_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool settled_ = false;
    bool cancelled_ = false;
};

// Settles the reply when the last copy of `done` goes away uncalled (e.g. the
// event loop ended with the task still queued): the hand-over arrived and
// the waiting copy is answered all the same.
struct SettleOnRelease {
    std::shared_ptr<Reply> reply;
    ~SettleOnRelease() { reply->settle(); }
};

// The first copy's end of the channel: one thread, blocked in poll() on the
// listening socket and a stop pipe, serving one peer at a time.
class Listener {
public:
    static std::unique_ptr<Listener> start(const Channel& channel, HandoverReceiver receiver) {
        auto listener = std::unique_ptr<Listener>(new Listener(channel.socket_path, std::move(receiver)));
        if (!listener->open_socket(channel)) return nullptr;
        try {
            listener->thread_ = std::thread([raw = listener.get()] { raw->serve(); });
        } catch (const std::system_error&) {
            return nullptr;
        }
        return listener;
    }

    ~Listener() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            if (pending_) pending_->cancel();
        }
        const std::uint8_t wake = 1;
        while (::write(stop_write_.get(), &wake, 1) < 0 && errno == EINTR) {
        }
        if (thread_.joinable()) thread_.join();
        forget_socket();
    }

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    Listener(std::string socket_path, HandoverReceiver receiver)
        : socket_path_(std::move(socket_path)), receiver_(std::move(receiver)) {}

    // Binds under a temporary name and renames it into place, so a connecting
    // copy never meets a half-made socket and a stale one is simply replaced.
    bool open_socket(const Channel& channel) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
        stop_read_ = UniqueFd(pipe_fds[0]);
        stop_write_ = UniqueFd(pipe_fds[1]);

        const auto address = socket_address(channel.temporary_socket_path);
        if (!address) return false;
        // Non-blocking, so an accept() after a connection was given up cannot hang the listener.
        socket_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!socket_) return false;
        // Left over by an earlier process with our id; we hold the lock, so no one else is binding here.
        ::unlink(channel.temporary_socket_path.c_str());
        if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return false;
        struct stat info{};
        if (::chmod(channel.temporary_socket_path.c_str(), 0600) != 0 ||
            ::listen(socket_.get(), SOMAXCONN) != 0 || ::lstat(channel.temporary_socket_path.c_str(), &info) != 0 ||
            ::rename(channel.temporary_socket_path.c_str(), channel.socket_path.c_str()) != 0) {
            ::unlink(channel.temporary_socket_path.c_str());
            return false;
        }
        socket_device_ = info.st_dev;
        socket_inode_ = info.st_ino;
        bound_ = true;
        return true;
    }

    // Removes the socket file if it is still the one we made. Only a holder of
    // the lock replaces it, and we still hold it here.
    void forget_socket() {
        if (!bound_) return;
        struct stat info{};
        if (::lstat(socket_path_.c_str(), &info) == 0 && info.st_dev == socket_device_ &&
            info.st_ino == socket_inode_)
            ::unlink(socket_path_.c_str());
        bound_ = false;
    }

    void serve() {
        for (;;) {
            pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {stop_read_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            UniqueFd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!peer) {
                // Out of descriptors or memory: pause rather than spin on the waiting connection.
                if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED && !pause_unless_stopped()) return;
                continue;
            }
            if (!handle(peer.get())) return;
        }
    }

    // Waits a moment; false when asked to stop meanwhile.
    bool pause_unless_stopped() {
        pollfd stop = {stop_read_.get(), POLLIN, 0};
        return ::poll(&stop, 1, 100) <= 0;
    }

    // Serves one peer; false when the listener is stopping.
    bool handle(int peer) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials ||
            credentials.uid != ::geteuid())
            return true;  // another user: no answer, nothing done

        const auto deadline = Clock::now() + FrameReadTimeout;
        FrameHeader header{};
        if (!read_exactly(peer, &header, sizeof header, stop_read_.get(), deadline)) return true;
        if (header.tag != HandoverDataTag) {
            write_all(peer, &AnswerByte, 1);
            return true;
        }
        if (header.length > MaxHandoverBytes) return true;
        std::vector<std::uint8_t> data(header.length);
        if (!read_exactly(peer, data.data(), data.size(), stop_read_.get(), deadline)) return true;

        auto reply = std::make_shared<Reply>();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return false;
            pending_ = reply;
        }
        try {
            auto release = std::make_shared<SettleOnRelease>(reply);
            receiver_(data, [release] { release->reply->settle(); });
        } catch (...) {
            // The receiver could not take the hand-over; `done` is gone with it, settling the reply.
        }
        const bool settled = reply->wait();
        {
            std::lock_guard lock(mutex_);
            pending_.reset();
        }
        // Cancelled: this copy is ending and does not answer, so the waiting
        // copy tries to become the first one itself.
        if (settled) write_all(peer, &AnswerByte, 1);
        return settled;
    }

    std::string socket_path_;
    HandoverReceiver receiver_;
    UniqueFd socket_;
    UniqueFd stop_read_;
    UniqueFd stop_write_;
    dev_t socket_device_ = 0;
    ino_t socket_inode_ = 0;
    bool bound_ = false;

    std::mutex mutex_;  // guards stopping_ and pending_
    bool stopping_ = false;
    std::shared_ptr<Reply> pending_;
    std::thread thread_;
};

class PosixInstanceGuard final : public InstanceGuard {
public:
    PosixInstanceGuard(UniqueFd lock, std::unique_ptr<Listener> listener)
        : lock_(std::move(lock)), listener_(std::move(listener)) {}

private:
    // Declared in this order so the listener stops, and its socket goes,
    // before the lock is let go. The lock file itself stays: removing it
    // would let two copies lock two different files.
    UniqueFd lock_;
    std::unique_ptr<Listener> listener_;
};

std::vector<std::uint8_t> read_file(const char* path) {
    std::vector<std::uint8_t> content;
    UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return content;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        content.insert(content.end(), buffer, buffer + got);
    }
    return content;
}

// Every argument of this process as it was started, the program path first.
std::vector<std::string> command_line() {
    const std::vector<std::uint8_t> raw = read_file("/proc/self/cmdline");
    std::vector<std::string> arguments;
    auto start = raw.begin();
    while (start != raw.end()) {
        const auto end = std::find(start, raw.end(), std::uint8_t{0});
        arguments.emplace_back(start, end);
        start = end == raw.end() ? end : end + 1;
    }
    return arguments;
}

std::string working_directory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::uint8_t> handover_data() {
    const std::vector<std::string> arguments = command_line();
    std::vector<std::uint8_t> data = encode_handover(working_directory(), arguments);
    if (data.size() > MaxHandoverBytes) {
        data.resize(MaxHandoverBytes);
        data.back() = 0;
    }
    return data;
}

UniqueFd connect_to(const std::string& socket_path) {
    const auto address = socket_address(socket_path);
    if (!address) return {};
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection) return {};
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return {};
    return connection;
}

// Sends the frame and waits, without a time limit, for the first copy to have
// handled it. False when the connection ends unanswered.
bool hand_over(int connection, const std::vector<std::uint8_t>& data) {
    const FrameHeader header{HandoverDataTag, static_cast<std::uint32_t>(data.size())};
    if (!write_all(connection, &header, sizeof header) || !write_all(connection, data.data(), data.size()))
        return false;
    for (;;) {
        std::uint8_t answer = 0;
        const ssize_t got = ::recv(connection, &answer, 1, 0);
        if (got < 0 && errno == EINTR) continue;
        return got == 1;
    }
}

// Without a listener (no socket could be made) the claim still holds; later
// copies then find nobody to answer and go on as ordinary copies.
InstanceClaim first_copy(UniqueFd lock, const Channel& channel, HandoverReceiver receiver) {
    return {InstanceClaim::Role::First,
            std::make_unique<PosixInstanceGuard>(std::move(lock), Listener::start(channel, std::move(receiver)))};
}

}  // namespace

InstanceClaim claim_instance(std::string_view identifier, HandoverReceiver receiver) {
    const std::optional<Channel> channel = locate_channel(identifier);
    // Without a private place for the lock and the socket there is no way to
    // meet other copies safely: go on as the first copy, holding nothing.
    if (!channel) return {InstanceClaim::Role::First, std::make_unique<PosixInstanceGuard>(UniqueFd(), nullptr)};

    UniqueFd lock(::open(channel->lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return {InstanceClaim::Role::First, std::make_unique<PosixInstanceGuard>(UniqueFd(), nullptr)};

    std::optional<std::vector<std::uint8_t>> data;
    int attempts_left = MaxHandoverAttempts;
    auto give_up_at = Clock::now() + ConnectPatience;
    for (;;) {
        // Tried again on every round: the holder may have ended meanwhile.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return first_copy(std::move(lock), *channel, std::move(receiver));
        if (errno != EWOULDBLOCK && errno != EINTR)
            return {InstanceClaim::Role::First, std::make_unique<PosixInstanceGuard>(UniqueFd(), nullptr)};

        if (UniqueFd connection = connect_to(channel->socket_path)) {
            if (!data) data = handover_data();
            if (hand_over(connection.get(), *data)) return {InstanceClaim::Role::HandedOver, nullptr};
            if (--attempts_left == 0) break;
            give_up_at = Clock::now() + ConnectPatience;
        } else if (Clock::now() >= give_up_at) {
            break;
        }
        std::this_thread::sleep_for(RetryPause);
    }
    return {InstanceClaim::Role::Ordinary, nullptr};
}

std::vector<std::string> own_command_line() { return command_line(); }

}  // namespace selvaro::shell

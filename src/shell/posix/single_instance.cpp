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
#include <atomic>
#include <cerrno>
#include <chrono>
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
#include "shell/owned.h"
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
// one does not keep its place for ever.
constexpr auto FrameReadTimeout = std::chrono::seconds(3);
// How long a later copy keeps trying to reach a first copy that holds the
// lock but has not put its socket in place yet.
constexpr auto ConnectPatience = std::chrono::seconds(2);
constexpr auto RetryPause = std::chrono::milliseconds(20);
// Connected later copies served at once. A newcomer beyond it pushes out the
// one that has been delivering its frame the longest.
constexpr std::size_t MaxPeers = 64;
// Hand-overs that go unanswered because the first copy was ending meanwhile.
constexpr int MaxHandoverAttempts = 3;

void close_fd(int fd) { ::close(fd); }
using UniqueFd = OwnedId<int, close_fd, -1>;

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

// Receives into `buffer` what is there without waiting: the number of bytes,
// 0 when the peer has closed its end, nullopt when nothing is there yet (or
// the connection failed: then -1).
std::optional<ssize_t> receive_now(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
        return got;
    }
}

// Where the answers of hand-overs meet the listener's thread. `done` may be
// called from any thread, at any time, also after the listener has ended.
class AnswerBox {
public:
    explicit AnswerBox(UniqueFd wake) : wake_(std::move(wake)) {}

    void settle(std::uint64_t peer) {
        std::lock_guard lock(mutex_);
        if (!wake_) return;
        settled_.push_back(peer);
        const std::uint8_t byte = 1;
        // A full pipe already holds a wake-up.
        while (::write(wake_.get(), &byte, 1) < 0 && errno == EINTR) {
        }
    }
    std::vector<std::uint64_t> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(settled_, {});
    }
    void close() {
        std::lock_guard lock(mutex_);
        wake_.reset();
    }

private:
    std::mutex mutex_;
    UniqueFd wake_;
    std::vector<std::uint64_t> settled_;
};

// The `done` of one hand-over: settles it once, when called or, uncalled,
// when the last copy goes away (e.g. the event loop ended with the task still
// queued): the hand-over arrived and the waiting copy is answered all the same.
class AnswerOnce {
public:
    AnswerOnce(std::shared_ptr<AnswerBox> box, std::uint64_t peer) : box_(std::move(box)), peer_(peer) {}
    ~AnswerOnce() { settle(); }
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;
    void settle() {
        if (!settled_.exchange(true)) box_->settle(peer_);
    }

private:
    std::shared_ptr<AnswerBox> box_;
    std::uint64_t peer_;
    std::atomic<bool> settled_{false};
};

// One connected later copy, from its accept to its answer.
struct Peer {
    enum class Stage { Header, Data, Answer };

    UniqueFd fd;
    std::uint64_t id = 0;
    Clock::time_point deadline;  // for the whole frame
    Stage stage = Stage::Header;
    FrameHeader header{};
    std::size_t header_bytes = 0;
    std::vector<std::uint8_t> data;
};

// The first copy's end of the channel: one thread, blocked in poll() on the
// listening socket, the connected peers, a stop pipe and the answers' wake-up
// pipe. Every peer advances on its own, so a slow or silent one delays no other.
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
        const std::uint8_t wake = 1;
        while (::write(stop_write_.get(), &wake, 1) < 0 && errno == EINTR) {
        }
        if (thread_.joinable()) thread_.join();
        // Hand-overs still waiting get no answer: their copies try to become the first one themselves.
        peers_.clear();
        if (answers_) answers_->close();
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
        if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        answer_wake_ = UniqueFd(pipe_fds[0]);
        answers_ = std::make_shared<AnswerBox>(UniqueFd(pipe_fds[1]));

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
        std::vector<pollfd> fds;
        for (;;) {
            // With every place taken by a copy waiting for its answer, new
            // connections wait in the socket's queue until one is answered.
            const bool accepting = peers_.size() < MaxPeers || evictable() != peers_.end();
            fds.assign({{stop_read_.get(), POLLIN, 0}, {answer_wake_.get(), POLLIN, 0},
                        {accepting ? socket_.get() : -1, POLLIN, 0}});
            for (const auto& peer : peers_) fds.push_back({peer->fd.get(), POLLIN | POLLRDHUP, 0});

            const int ready = ::poll(fds.data(), fds.size(), poll_timeout());
            if (ready < 0 && errno != EINTR) return;
            if (ready > 0 && fds[0].revents != 0) return;

            if (ready > 0 && fds[1].revents != 0) answer_settled();
            // Peers first, so one whose frame is there is served before newcomers could push it out.
            for (std::size_t i = 0; ready > 0 && i < peers_.size(); ++i)
                if (fds[3 + i].revents != 0) advance(*peers_[i]);
            drop_expired();
            if (ready > 0 && fds[2].revents != 0 && !accept_new()) return;
            std::erase_if(peers_, [](const auto& peer) { return !peer->fd; });
        }
    }

    // Milliseconds until the nearest frame deadline; -1 for none.
    int poll_timeout() const {
        std::optional<Clock::time_point> nearest;
        for (const auto& peer : peers_)
            if (peer->stage != Peer::Stage::Answer && (!nearest || peer->deadline < *nearest)) nearest = peer->deadline;
        if (!nearest) return -1;
        return static_cast<int>(std::max<std::int64_t>(
            0, std::chrono::ceil<std::chrono::milliseconds>(*nearest - Clock::now()).count()));
    }

    // The peer that has been delivering its frame the longest; it gives way to a newcomer.
    std::vector<std::unique_ptr<Peer>>::iterator evictable() {
        auto oldest = peers_.end();
        for (auto it = peers_.begin(); it != peers_.end(); ++it)
            if ((*it)->fd && (*it)->stage != Peer::Stage::Answer &&
                (oldest == peers_.end() || (*it)->deadline < (*oldest)->deadline))
                oldest = it;
        return oldest;
    }

    // Takes the connections waiting in the queue; false when the listener must stop.
    bool accept_new() {
        for (std::size_t taken = 0; taken < MaxPeers; ++taken) {
            UniqueFd fd(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!fd) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return true;
                // Out of descriptors or memory: pause rather than spin on the waiting connection.
                return pause_unless_stopped();
            }
            ucred credentials{};
            socklen_t size = sizeof credentials;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
                size != sizeof credentials || credentials.uid != ::geteuid())
                continue;  // another user: no answer, nothing done
            std::erase_if(peers_, [](const auto& peer) { return !peer->fd; });
            if (peers_.size() >= MaxPeers) {
                const auto oldest = evictable();
                if (oldest == peers_.end()) return true;  // the newcomer goes, unanswered
                peers_.erase(oldest);
            }
            auto peer = std::make_unique<Peer>();
            peer->fd = std::move(fd);
            peer->id = next_peer_id_++;
            peer->deadline = Clock::now() + FrameReadTimeout;
            // Most copies have sent their whole frame by now.
            advance(*peer);
            if (peer->fd) peers_.push_back(std::move(peer));
        }
        return true;
    }

    // Waits a moment; false when asked to stop meanwhile.
    bool pause_unless_stopped() {
        pollfd stop = {stop_read_.get(), POLLIN, 0};
        return ::poll(&stop, 1, 100) <= 0;
    }

    // Reads what the peer has sent and acts on it; a peer that is done, failed
    // or gone has its descriptor closed and is removed by the serving loop.
    void advance(Peer& peer) {
        if (peer.stage == Peer::Stage::Answer) {
            // Nothing more is expected; bytes are dropped, an end means the copy gave up.
            std::uint8_t scratch[256];
            for (;;) {
                const auto got = receive_now(peer.fd.get(), scratch, sizeof scratch);
                if (!got) return;
                if (*got <= 0) return peer.fd.reset();
            }
        }
        if (peer.stage == Peer::Stage::Header) {
            auto* header = reinterpret_cast<std::uint8_t*>(&peer.header);
            while (peer.header_bytes < sizeof peer.header) {
                const auto got =
                    receive_now(peer.fd.get(), header + peer.header_bytes, sizeof peer.header - peer.header_bytes);
                if (!got) return;
                if (*got <= 0) return peer.fd.reset();
                peer.header_bytes += static_cast<std::size_t>(*got);
            }
            if (peer.header.tag != HandoverDataTag) {
                ::send(peer.fd.get(), &AnswerByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                return peer.fd.reset();
            }
            if (peer.header.length > MaxHandoverBytes) return peer.fd.reset();
            peer.stage = Peer::Stage::Data;
        }
        // Grown as the bytes arrive, not as announced.
        std::uint8_t chunk[64 * 1024];
        while (peer.data.size() < peer.header.length) {
            const std::size_t wanted = std::min(sizeof chunk, peer.header.length - peer.data.size());
            const auto got = receive_now(peer.fd.get(), chunk, wanted);
            if (!got) return;
            if (*got <= 0) return peer.fd.reset();
            peer.data.insert(peer.data.end(), chunk, chunk + *got);
        }
        deliver(peer);
    }

    // Gives a whole frame to the receiver, unless its copy has given up
    // meanwhile: a copy that told its user the first one does not answer
    // must not be acted on later.
    void deliver(Peer& peer) {
        std::uint8_t next = 0;
        if (::recv(peer.fd.get(), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return peer.fd.reset();
        peer.stage = Peer::Stage::Answer;
        const std::vector<std::uint8_t> data = std::exchange(peer.data, {});
        try {
            auto once = std::make_shared<AnswerOnce>(answers_, peer.id);
            receiver_(data, [once] { once->settle(); });
        } catch (...) {
            // The receiver could not take the hand-over; `done` is gone with it, settling the answer.
        }
    }

    void answer_settled() {
        std::uint8_t drain[256];
        while (::read(answer_wake_.get(), drain, sizeof drain) > 0) {
        }
        for (const std::uint64_t id : answers_->take()) {
            for (auto& peer : peers_) {
                if (peer->id != id || !peer->fd) continue;
                // One byte into an empty socket buffer: never blocks.
                ::send(peer->fd.get(), &AnswerByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                peer->fd.reset();
            }
        }
    }

    // Peers that did not deliver their frame in time get no answer.
    void drop_expired() {
        const auto now = Clock::now();
        for (auto& peer : peers_)
            if (peer->stage != Peer::Stage::Answer && peer->deadline <= now) peer->fd.reset();
    }

    std::string socket_path_;
    HandoverReceiver receiver_;
    UniqueFd socket_;
    UniqueFd stop_read_;
    UniqueFd stop_write_;
    UniqueFd answer_wake_;
    std::shared_ptr<AnswerBox> answers_;
    dev_t socket_device_ = 0;
    ino_t socket_inode_ = 0;
    bool bound_ = false;

    // Used by the listener's thread only, and by the destructor once it has ended.
    std::vector<std::unique_ptr<Peer>> peers_;
    std::uint64_t next_peer_id_ = 0;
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

// Waits until `fd` is ready for `events` (or has failed); false when the deadline passes first.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready = {fd, events, 0};
        const int count = ::poll(&ready, 1, static_cast<int>(left));
        if (count < 0 && errno == EINTR) continue;
        return count != 0;
    }
}

enum class Delivery {
    NoListener,  // nobody listens on the socket
    Answered,    // the first copy has handled the hand-over
    Ended,       // the connection ended unanswered: the first copy is ending, or refused it
    TimedOut,    // no answer within HandoverAnswerLimit
};

Delivery send_within(int connection, const std::uint8_t* bytes, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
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
    return Delivery::Answered;
}

// Sends the frame and waits for the first copy to have handled it, all before `deadline`.
Delivery hand_over(const std::string& socket_path, const std::vector<std::uint8_t>& data,
                   Clock::time_point deadline) {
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
    for (const auto& [bytes, size] : {std::pair{reinterpret_cast<const std::uint8_t*>(&header), sizeof header},
                                      std::pair{data.data(), data.size()}})
        if (const Delivery sent = send_within(connection.get(), bytes, size, deadline); sent != Delivery::Answered)
            return sent;
    if (!wait_ready(connection.get(), POLLIN, deadline)) return Delivery::TimedOut;
    std::uint8_t answer = 0;
    return receive_now(connection.get(), &answer, 1) == 1 ? Delivery::Answered : Delivery::Ended;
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

        if (!data) data = handover_data();
        switch (hand_over(channel->socket_path, *data, Clock::now() + HandoverAnswerLimit)) {
            case Delivery::Answered:
                return {InstanceClaim::Role::HandedOver, nullptr};
            case Delivery::TimedOut:
                return {InstanceClaim::Role::Unanswered, nullptr};
            case Delivery::Ended:
                if (--attempts_left == 0) return {InstanceClaim::Role::Ordinary, nullptr};
                give_up_at = Clock::now() + ConnectPatience;
                break;
            case Delivery::NoListener:
                if (Clock::now() >= give_up_at) return {InstanceClaim::Role::Ordinary, nullptr};
                break;
        }
        std::this_thread::sleep_for(RetryPause);
    }
}

QuitOutcome quit_running_copy(std::string_view identifier, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const std::optional<Channel> channel = locate_channel(identifier);
    if (!channel) return QuitOutcome::NotRunning;
    // Never created here: without the file no copy has ever held the session.
    UniqueFd lock(::open(channel->lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock) return QuitOutcome::NotRunning;
    // Free when nobody holds the claim; taken for a moment only, so that a
    // copy starting meanwhile merely tries again.
    const auto claim_is_free = [&lock] {
        if (::flock(lock.get(), LOCK_SH | LOCK_NB) != 0) return false;
        ::flock(lock.get(), LOCK_UN);
        return true;
    };

    std::optional<std::vector<std::uint8_t>> data;
    bool asked = false;
    for (;;) {
        if (claim_is_free()) return asked ? QuitOutcome::Ended : QuitOutcome::NotRunning;
        if (Clock::now() >= deadline) return QuitOutcome::StillRunning;
        if (!asked) {
            if (!data) data = handover_data();
            // An answer, or a connection ended unanswered (the copy is ending
            // already): either way it is going. Otherwise it does not listen
            // yet, or is stuck: ask again until the limit.
            const Delivery delivery = hand_over(channel->socket_path, *data, deadline);
            asked = delivery == Delivery::Answered || delivery == Delivery::Ended;
        }
        std::this_thread::sleep_for(RetryPause);
    }
}

std::vector<std::string> own_command_line() { return command_line(); }

}  // namespace selvaro::shell

#include "shell/posix/listener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "selvaro/handover.h"
#include "shell/posix/handover_frame.h"
#include "shell/posix/unique_fd.h"

namespace selvaro::shell::posix {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connected peer may take to deliver its frame, so that a silent
// one does not keep its place for ever.
constexpr auto FrameReadTimeout = std::chrono::seconds(3);
// Connected later copies served at once. A newcomer beyond it pushes out the
// one that has been delivering its frame the longest.
constexpr std::size_t MaxPeers = 64;

// Where the answers of hand-overs meet the listener's thread. `done` may be
// called from any thread, at any time, also after the listener has ended.
class AnswerBox {
public:
    explicit AnswerBox(UniqueFd wake) : wake_(std::move(wake)) {}

    void settle(std::uint64_t peer, bool handled) {
        std::lock_guard lock(mutex_);
        if (!wake_) return;
        settled_.push_back({peer, handled});
        const std::uint8_t byte = 1;
        // A full pipe already holds a wake-up.
        while (::write(wake_.get(), &byte, 1) < 0 && errno == EINTR) {
        }
    }
    struct Settled {
        std::uint64_t peer;
        bool handled;
    };
    std::vector<Settled> take() {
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
    std::vector<Settled> settled_;
};

// The `done` of one hand-over: settles it once. Called, the waiting copy is
// answered. Uncalled when the last copy goes away (the event loop ended with
// the task still queued: this copy is ending), the hand-over was not handled:
// the waiting copy's connection ends unanswered and it tries again.
class AnswerOnce {
public:
    AnswerOnce(std::shared_ptr<AnswerBox> box, std::uint64_t peer) : box_(std::move(box)), peer_(peer) {}
    ~AnswerOnce() { settle(false); }
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;
    void settle(bool handled) {
        if (!settled_.exchange(true)) box_->settle(peer_, handled);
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
class PollListener final : public Listener {
public:
    static std::unique_ptr<PollListener> start(const Channel& channel, HandoverReceiver receiver) {
        auto listener = std::unique_ptr<PollListener>(new PollListener(channel.socket_path, std::move(receiver)));
        if (!listener->open_socket(channel)) return nullptr;
        try {
            listener->thread_ = std::thread([raw = listener.get()] { raw->serve(); });
        } catch (const std::system_error&) {
            return nullptr;
        }
        return listener;
    }

    ~PollListener() override {
        const std::uint8_t wake = 1;
        while (::write(stop_write_.get(), &wake, 1) < 0 && errno == EINTR) {
        }
        if (thread_.joinable()) thread_.join();
        // Hand-overs still waiting get no answer: their copies try to become the first one themselves.
        peers_.clear();
        if (answers_) answers_->close();
        forget_socket();
    }

    PollListener(const PollListener&) = delete;
    PollListener& operator=(const PollListener&) = delete;

private:
    PollListener(std::string socket_path, HandoverReceiver receiver)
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
            receiver_(data, [once] { once->settle(true); });
        } catch (...) {
            // The receiver could not take the hand-over; `done` is gone with it, unanswered.
        }
    }

    void answer_settled() {
        std::uint8_t drain[256];
        while (::read(answer_wake_.get(), drain, sizeof drain) > 0) {
        }
        for (const auto& settled : answers_->take()) {
            for (auto& peer : peers_) {
                if (peer->id != settled.peer || !peer->fd) continue;
                // One byte into an empty socket buffer: never blocks.
                if (settled.handled) ::send(peer->fd.get(), &AnswerByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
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

}  // namespace

std::unique_ptr<Listener> start_listener(const Channel& channel, HandoverReceiver receiver) {
    return PollListener::start(channel, std::move(receiver));
}

}  // namespace selvaro::shell::posix

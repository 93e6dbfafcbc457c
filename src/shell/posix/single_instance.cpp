// One copy per user session on POSIX systems: a lock file held with flock()
// marks the first copy, and a Unix stream socket beside it carries the
// hand-over of later copies. Both live in a directory only this user can
// enter: $XDG_RUNTIME_DIR, or else a private directory in /tmp.
//
// Compiled into the executable itself, not the platform module, so a second
// copy decides and ends without ever loading the toolkit.

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "selvaro/handover.h"
#include "shell/instance_policy.h"
#include "shell/posix/channel.h"
#include "shell/posix/handover_client.h"
#include "shell/posix/listener.h"
#include "shell/posix/own_process.h"
#include "shell/posix/unique_fd.h"
#include "selvaro/single_instance.h"

namespace selvaro::shell {
namespace {

using posix::Channel;
using posix::Listener;
using posix::UniqueFd;
using Clock = InstanceTransport::Clock;
using Delivery = InstanceTransport::Delivery;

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

// The claim is the lock file, held with flock(); hand-overs go over the socket beside it.
class PosixTransport final : public InstanceTransport {
public:
    explicit PosixTransport(std::string_view identifier) : channel_(posix::locate_channel(identifier)) {
        if (channel_)
            lock_ = UniqueFd(::open(channel_->lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    }

    // Without a private place for the lock and the socket there is no way to
    // meet other copies safely.
    Claim claim() override {
        if (!lock_) return Claim::Unavailable;
        if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) return Claim::Taken;
        return errno == EWOULDBLOCK || errno == EINTR ? Claim::Held : Claim::Unavailable;
    }

    Delivery hand_over(std::span<const std::uint8_t> data, Clock::time_point deadline) override {
        return posix::hand_over(channel_->socket_path, data, deadline);
    }

    // Without a listener (no socket could be made) the claim still holds;
    // later copies then find nobody to answer and go on as ordinary copies.
    std::unique_ptr<InstanceGuard> listen(HandoverReceiver receiver) override {
        return std::make_unique<PosixInstanceGuard>(std::move(lock_),
                                                    posix::start_listener(*channel_, std::move(receiver)));
    }

private:
    std::optional<Channel> channel_;
    UniqueFd lock_;
};

}  // namespace

InstanceClaim claim_instance(std::string_view identifier, HandoverReceiver receiver) {
    PosixTransport transport(identifier);
    return claim_session(transport, posix::handover_data, std::move(receiver));
}

QuitOutcome quit_running_copy(std::string_view identifier, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const std::optional<Channel> channel = posix::locate_channel(identifier);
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
            if (!data) data = posix::handover_data();
            // An answer, or a connection ended unanswered (the copy is ending
            // already): either way it is going. Otherwise it does not listen
            // yet, or is stuck: ask again until the limit.
            const Delivery delivery = posix::hand_over(channel->socket_path, *data, deadline);
            asked = delivery == Delivery::Answered || delivery == Delivery::Ended;
        }
        std::this_thread::sleep_for(posix::RetryPause);
    }
}

std::vector<std::string> own_command_line() { return posix::command_line(); }

}  // namespace selvaro::shell

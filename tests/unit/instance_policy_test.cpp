// The claim-and-hand-over rules over a fake transport, against a first copy
// whose life is laid out on a fake clock: when it starts taking hand-overs,
// how long it takes to answer one, when its channel and its claim go.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/instance_policy.h"

namespace selvaro::shell {
namespace {

using namespace std::chrono_literals;
using Clock = InstanceTransport::Clock;
using Claim = InstanceTransport::Claim;
using Delivery = InstanceTransport::Delivery;
using Role = InstanceClaim::Role;

// The defaults make a copy that listens at once, answers in 10ms and never leaves, so a row in the
// table sets only what differs. Times count from the transport's construction, except
// answers_after, which counts from the moment of each hand-over.
struct FirstCopy {
    Clock::duration listens_from = 0ms;                // starting until then: it holds the claim, takes nothing
    std::optional<Clock::duration> answers_after = 10ms;  // how long it takes to handle a hand-over; none: never
    bool drops_hand_overs = false;                     // lets each one go unanswered and runs on
    std::optional<Clock::duration> closes_at;          // ending: its channel goes then...
    std::optional<Clock::duration> releases_at;        // ...and its claim then
};

// Shares the test's clock by reference: a hand-over that would block moves the time forward
// instead, and the claim and the channel are judged afresh against that time at each call.
class FakeTransport final : public InstanceTransport {
public:
    FakeTransport(const FirstCopy& first, Clock::time_point& now) : first_(first), now_(now), started_(now) {}

    Claim claim() override { return passed(first_.releases_at) ? Claim::Taken : Claim::Held; }

    Delivery hand_over(std::span<const std::uint8_t> data, Clock::time_point deadline) override {
        // The time stays where it is here, so a copy that is still starting is reached only if the
        // caller pauses between its tries.
        if (now_ < started_ + first_.listens_from || passed(first_.closes_at)) return Delivery::NoListener;
        // Recorded before the outcome is known, so hand-overs that end or time out count as
        // delivered too.
        delivered.emplace_back(data.begin(), data.end());
        if (first_.drops_hand_overs) return Delivery::Ended;
        const auto answer = at(first_.answers_after, now_);
        const auto close = at(first_.closes_at, started_);
        // The channel's end wins only when it comes strictly before the answer and no later than
        // the deadline. With an answer due after 100ms and a close at 50ms, the clock moves to
        // 50ms and the hand-over has ended; at a tie the answer counts.
        if (close && (!answer || *close < *answer) && *close <= deadline) {
            now_ = *close;
            return Delivery::Ended;
        }
        if (answer && *answer <= deadline) {
            now_ = *answer;
            return Delivery::Answered;
        }
        // Neither an answer nor a close came in time, so the whole wait up to the deadline is
        // spent.
        now_ = deadline;
        return Delivery::TimedOut;
    }

    std::unique_ptr<InstanceGuard> listen(HandoverReceiver) override {
        listened = true;
        return std::make_unique<InstanceGuard>();
    }

    std::vector<std::vector<std::uint8_t>> delivered;  // what reached the first copy
    bool listened = false;

private:
    static std::optional<Clock::time_point> at(std::optional<Clock::duration> offset, Clock::time_point from) {
        if (!offset) return std::nullopt;
        return from + *offset;
    }
    // An offset that is not set never passes, while one of 0ms has passed from the start, which is
    // how a row makes the claim free at once.
    bool passed(std::optional<Clock::duration> offset) const {
        return offset && now_ >= started_ + *offset;
    }

    FirstCopy first_;
    Clock::time_point& now_;
    Clock::time_point started_;
};

TEST(InstancePolicy, LaterCopyAgainstEachStageOfTheFirstCopy) {
    const InstanceRules rules;
    const struct {
        const char* name;
        FirstCopy first;
        Role role;
        std::size_t delivered;  // hand-overs that reached the first copy
        // A lower bound on the fake time spent. In the row whose claim is never let go, the
        // hand-over ends at 50ms and the full patience is still due after that, hence the sum.
        Clock::duration waited_at_least = 0ms;
    } cases[] = {
        {"no first copy: the claim is free", {.releases_at = 0ms}, Role::First, 0},
        {"running: answers at once", {}, Role::HandedOver, 1},
        {"starting: takes hand-overs after a while", {.listens_from = 500ms}, Role::HandedOver, 1},
        {"starting for longer than the patience", {.listens_from = 5s}, Role::Ordinary, 0, rules.patience},
        {"ending: its channel is gone, its claim goes a moment later", {.closes_at = 0ms, .releases_at = 300ms},
         Role::First, 0},
        {"vanished during the hand-over", {.answers_after = 100ms, .closes_at = 50ms, .releases_at = 60ms},
         Role::First, 1},
        {"vanished during the hand-over, its claim never let go", {.answers_after = 100ms, .closes_at = 50ms},
         Role::Ordinary, 1, 50ms + rules.patience},
        {"does not answer", {.answers_after = std::nullopt}, Role::Unanswered, 1, rules.answer_limit},
        {"answers only after the limit", {.answers_after = rules.answer_limit + 1s}, Role::Unanswered, 1,
         rules.answer_limit},
        {"lets every hand-over go unanswered", {.drops_hand_overs = true}, Role::Ordinary,
         static_cast<std::size_t>(rules.attempts)},
    };
    const std::vector<std::uint8_t> data = {'/', '|', 'p', 0};
    for (const auto& c : cases) {
        Clock::time_point now{};
        FakeTransport transport(c.first, now);
        int data_made = 0;
        // Pausing only advances the fake time, so waits of seconds cost the test nothing.
        const InstanceClock clock{[&] { return now; }, [&](Clock::duration pause) { now += pause; }};
        // Counts each making of the data, so that tries repeated after an unanswered hand-over can
        // be shown to send the same bytes again.
        const InstanceClaim claim = claim_session(
            transport, [&] { return ++data_made, data; }, [](auto, auto) {}, clock, rules);

        EXPECT_EQ(claim.role, c.role) << c.name;
        // Only the copy that ends up first may listen and keep a guard; the other roles must leave
        // both alone.
        EXPECT_EQ(transport.listened, c.role == Role::First) << c.name;
        EXPECT_EQ(claim.guard != nullptr, c.role == Role::First) << c.name;
        EXPECT_EQ(transport.delivered.size(), c.delivered) << c.name;
        for (const auto& sent : transport.delivered) EXPECT_EQ(sent, data) << c.name;
        EXPECT_LE(data_made, 1) << c.name << ": the hand-over was made more than once";
        EXPECT_GE(now - Clock::time_point{}, c.waited_at_least) << c.name << ": gave up early";
    }
}

}  // namespace
}  // namespace selvaro::shell

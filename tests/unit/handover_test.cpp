// The hand-over message a second copy sends the first, and (on POSIX systems)
// the guard that decides which copy is the first: lock file, socket, peers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selvaro/handover.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/instance_policy.h"
#include "selvaro/single_instance.h"
#endif

namespace selvaro::shell {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Checks the coding of the message "directory|argument|...\0", then the guard that decides which
// process owns the session. The coding tests are mostly tables of byte strings. In the guard tests
// this process usually plays the first copy and starts its own executable again as the later one,
// which reports its outcome as an exit status. Both sides meet through files in a runtime
// directory made for the test. Received collects hand-overs and their done callbacks across
// threads; a later copy stays blocked until it is answered, so the usual order is wait_for,
// answer_all, wait_exit.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); }

const std::string Replacement = "\xEF\xBF\xBD";  // U+FFFD

// The inputs are written with the s suffix, which keeps embedded NUL bytes; a plain C string would
// end at the first one.
struct DecodeCase {
    const char* name;
    std::string data;
    std::string directory;
    std::vector<std::string> arguments;
};

TEST(HandoverDecode, Cases) {
    // In the table below, the literal "\xC3" "A" is split because a hex escape takes in every hex
    // digit after it and would swallow the A.
    const std::string R = Replacement;
    // Invalid text is replaced by a fixed rule. A sequence that is right so far but cut short
    // becomes one U+FFFD: E2 82 before the NUL gives one. Where a byte cannot continue what came
    // before, each byte is replaced by itself: E0 80 AF gives three, because 80 may not follow E0,
    // and F5 80 gives two.
    const DecodeCase cases[] = {
        {"directory and arguments", "/home/u|/usr/bin/ai-selvaro|--x\0"s, "/home/u", {"/usr/bin/ai-selvaro", "--x"}},
        {"no bar: a directory only", "/home/u\0"s, "/home/u", {}},
        {"empty directory", "|prog\0"s, "", {"prog"}},
        {"empty argument between bars", "a||b\0"s, "a", {"", "b"}},
        {"trailing bar gives an empty argument", "d|p|\0"s, "d", {"p", ""}},
        {"no NUL at all: everything given", "/w|prog"s, "/w", {"prog"}},
        {"data after the NUL ignored", "/w|p\0junk|more\0"s, "/w", {"p"}},
        {"empty input", ""s, "", {}},
        {"only the NUL", "\0"s, "", {}},
        {"valid multi-byte text kept", "/home/사용자|법령 🙂|\xF4\x8F\xBF\xBF|\xEF\xBF\xBD\0"s, "/home/사용자",
         {"법령 🙂", "\xF4\x8F\xBF\xBF", R}},
        {"truncated three-byte sequence before a bar", "\xED\x95|x\0"s, R, {"x"}},
        {"truncated four-byte sequence at the end without NUL", "d|\xF0\x9F\x98"s, "d", {R}},
        {"truncated sequence before the NUL", "d|a\xE2\x82\0\x82"s, "d", {"a" + R}},
        {"lead byte then ASCII", "d|\xC3" "A\0"s, "d", {R + "A"}},
        {"lone continuation and invalid bytes", "d|\x80|\xFF\xFE|\xC0|\xF5\x80\0"s, "d",
         {R, R + R, R, R + R}},
        {"overlong encodings", "d|\xC0\xAF|\xC1\xBF|\xE0\x80\xAF|\xF0\x80\x80\xAF\0"s, "d",
         {R + R, R + R, R + R + R, R + R + R + R}},
        {"surrogates", "d|\xED\xA0\x80|\xED\xBF\xBF|\xED\x9F\xBF\0"s, "d", {R + R + R, R + R + R, "\xED\x9F\xBF"}},
        {"above U+10FFFF", "d|\xF4\x90\x80\x80|\xF7\xBF\xBF\xBF\0"s, "d", {R + R + R + R, R + R + R + R}},
        {"invalid bytes in the directory", "/tmp/\xFF\xFE|p\0"s, "/tmp/" + R + R, {"p"}},
    };
    for (const auto& c : cases) {
        // There are as many arguments as bars before the NUL. "/home/u" has none and gives an
        // empty list, while "d|p|" has two, so its second argument is empty.
        const Handover decoded = decode_handover(bytes_of(c.data));
        EXPECT_EQ(decoded.working_directory, c.directory) << c.name;
        EXPECT_THAT(decoded.arguments, ElementsAreArray(c.arguments)) << c.name;
    }
}

TEST(HandoverDecode, NeverReadsPastTheGivenSpan) {
    // The bytes after the span would complete the sequence and add an argument.
    const std::string buffer = "d|x\xE2\x82\xAC|beyond\0"s;
    // The first five bytes are d, the bar, x, E2 and 82. The cut falls just before AC, so the
    // unfinished sequence becomes one replacement, and "beyond" must not show up.
    const Handover decoded = decode_handover(bytes_of(buffer).first(5));
    EXPECT_EQ(decoded.working_directory, "d");
    EXPECT_THAT(decoded.arguments, ElementsAre("x" + Replacement));
}

TEST(HandoverDecode, HugeInput) {
    const std::string directory(3 << 20, 'd');
    std::string data = directory;
    for (int i = 0; i < 1000; ++i) data += "|" + std::to_string(i);
    // No bar comes before these bytes, so all two million or so belong to the last argument,
    // behind "999". The text after the NUL is dropped.
    data += std::string(2 << 20, '\xFF') + "\0tail"s;

    const Handover decoded = decode_handover(bytes_of(data));
    EXPECT_EQ(decoded.working_directory, directory);
    ASSERT_EQ(decoded.arguments.size(), 1000u);
    EXPECT_EQ(decoded.arguments[998], "998");
    const std::string& last = decoded.arguments[999];
    // Every bad byte grows to three: 3 + 2097152 * 3 = 6291459 bytes.
    ASSERT_EQ(last.size(), 3 + (2u << 20) * Replacement.size());
    EXPECT_EQ(last.substr(0, 3), "999");
    EXPECT_EQ(last.substr(last.size() - 3), Replacement);
}

TEST(HandoverEncode, Cases) {
    // Encoding escapes and repairs nothing. A bar inside an argument and bytes that are not valid
    // UTF-8 go out as they are; replacement happens only when the message is decoded.
    const struct {
        const char* name;
        std::string directory;
        std::vector<std::string> arguments;
        std::string expected;
    } cases[] = {
        {"directory, bar, arguments joined with bars, NUL", "/home/u", {"/usr/bin/ai-selvaro", "--x"},
         "/home/u|/usr/bin/ai-selvaro|--x\0"s},
        {"unreadable directory: data starts with the bar", "", {"ai-selvaro"}, "|ai-selvaro\0"s},
        {"no arguments: still the bar", "/w", {}, "/w|\0"s},
        {"texts passed through unchanged", "/tmp/\xFF", {"a|b", "\x80", ""}, "/tmp/\xFF|a|b|\x80|\0"s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(encode_handover(c.directory, c.arguments)), c.expected) << c.name;
}

TEST(HandoverRoundTrip, ValidTextComesBackExceptThatABarSplitsAnArgument) {
    const std::vector<std::string> arguments = {"/opt/AI Selvaro/ai-selvaro", "법령", "two|parts", ""};
    const Handover decoded = decode_handover(encode_handover("/home/사용자/문서", arguments));
    EXPECT_EQ(decoded.working_directory, "/home/사용자/문서");
    // Four arguments come back as five, because once encoded the bar in "two|parts" looks like any
    // separator. Code that reads a hand-over cannot rely on the sender's argument count.
    EXPECT_THAT(decoded.arguments, ElementsAre("/opt/AI Selvaro/ai-selvaro", "법령", "two", "parts", ""));
}

#ifndef _WIN32

// The guard itself, with real processes: the test executable started again
// with SecondCopyVariable set is a second copy that claims the session for the
// identifier in that variable and reports its role as its exit status, before
// GoogleTest even starts. With RemoveDirectoryVariable set as well, it first
// removes the directory it was started in, so it has no working directory.
// With QuitLimitVariable set (milliseconds), it asks the copy that holds the
// session to end instead of claiming, and reports the outcome.
constexpr const char* SecondCopyVariable = "SELVARO_TEST_SECOND_COPY";
constexpr const char* RemoveDirectoryVariable = "SELVARO_TEST_REMOVE_DIRECTORY";
constexpr const char* QuitLimitVariable = "SELVARO_TEST_QUIT_LIMIT_MS";

// Roles start at 40 and outcomes at 50, so the two cannot be confused with each other, nor with
// the 126 and 127 that report a failed start. This holds while there are at most ten roles.
int exit_status_of(InstanceClaim::Role role) { return 40 + static_cast<int>(role); }
int exit_status_of(QuitOutcome outcome) { return 50 + static_cast<int>(outcome); }

// Runs as a static initializer, before main. Without the variable it only yields false and the
// tests go on as usual. With it, the process ends through _Exit, which runs no destructors: a copy
// that became the first does not release its guard in an orderly way, and just lets the kernel
// close its descriptors.
[[maybe_unused]] const bool started_as_second_copy = [] {
    const char* identifier = std::getenv(SecondCopyVariable);
    if (!identifier) return false;
    // Looked at first, so that a quitting copy never gets as far as claim_instance.
    if (const char* limit = std::getenv(QuitLimitVariable))
        std::_Exit(exit_status_of(quit_running_copy(identifier, std::chrono::milliseconds(std::atoi(limit)))));
    if (std::getenv(RemoveDirectoryVariable)) {
        // The path has to be read before the directory goes, since it cannot be asked for
        // afterwards. rmdir takes only an empty directory.
        const std::filesystem::path directory = std::filesystem::current_path();
        if (::rmdir(directory.c_str()) != 0) std::_Exit(126);
    }
    const InstanceClaim claim = claim_instance(identifier, [](auto, auto done) { done(); });
    std::_Exit(exit_status_of(claim.role));
}();

// Bounds the waits of these tests so that a fault fails them instead of hanging.
constexpr auto WaitLimit = std::chrono::seconds(30);

// What the first copy's receiver was given, and the `done` of each hand-over.
class Received {
public:
    // Keep stores each done for answer_all. Drop lets it be destroyed uncalled when the receiver
    // returns.
    enum class Done { Keep, Drop };

    explicit Received(Done policy = Done::Keep) : state_(std::make_shared<State>()), policy_(policy) {}

    HandoverReceiver receiver() {
        // The lambda shares ownership of the state and does not capture this, so it stays usable
        // even if the guard calls it after the Received object has gone. It runs on another thread
        // than the waiting test, hence the lock.
        return [state = state_, policy = policy_](std::span<const std::uint8_t> data, std::function<void()> done) {
            std::lock_guard lock(state->mutex);
            state->data.emplace_back(data.begin(), data.end());
            if (policy == Done::Keep) state->dones.push_back(std::move(done));
            state->changed.notify_all();
        };
    }

    // The count is a total since this object was made, not the number of new arrivals, because
    // data is never cleared. A test expecting a second hand-over waits for 2.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, WaitLimit, [&] { return state_->data.size() >= count; });
    }

    std::vector<std::string> data() {
        std::lock_guard lock(state_->mutex);
        std::vector<std::string> texts;
        for (const auto& d : state_->data) texts.push_back(text_of(d));
        return texts;
    }

    // Answers every hand-over so far, from this thread (as the event loop would from its own).
    void answer_all() {
        std::vector<std::function<void()>> dones;
        {
            std::lock_guard lock(state_->mutex);
            // The callbacks are taken out under the lock but called without it, so one that leads
            // back into the receiver cannot deadlock. The swap also empties the list, so a later
            // call does not answer the same hand-over twice.
            dones.swap(state_->dones);
        }
        for (auto& done : dones) done();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::vector<std::uint8_t>> data;
        std::vector<std::function<void()>> dones;
    };
    std::shared_ptr<State> state_;
    Done policy_;
};

// Each test gets its own directory and an identifier with the process id in it, so it cannot meet
// a real session or a parallel test run. XDG_RUNTIME_DIR is set for the whole process and
// inherited by the children, which is how both sides arrive at the same lock and socket.
class InstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string at once, because the setenv below may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_runtime_dir_ = old;
        // mkdtemp writes the final name into this buffer, so it has to be a writable array.
        char pattern[] = "/tmp/selvaro-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        runtime_dir_ = dir_ / "runtime";
        std::filesystem::create_directory(runtime_dir_);
        // create_directory follows the umask, which may leave the directory open to others. The
        // guard would then pass it over and the tests would look for its files in the wrong place.
        std::filesystem::permissions(runtime_dir_, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
        identifier_ = "kr.example.instance-test-" + std::to_string(::getpid());
    }

    void TearDown() override {
        if (saved_runtime_dir_)
            ::setenv("XDG_RUNTIME_DIR", saved_runtime_dir_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(dir_);
        // The fallback tests make this directory outside dir_, so it needs removing separately.
        // remove_all does not mind when it is absent.
        std::filesystem::remove_all(private_tmp_dir());
    }

    // This path and the next two repeat the names the guard itself uses. If they change there,
    // they must change here, or the tests will look at files that nobody makes.
    std::filesystem::path socket_path() const { return runtime_dir_ / (identifier_ + "-siw"); }
    std::filesystem::path lock_path() const { return runtime_dir_ / (identifier_ + "-sim"); }
    std::filesystem::path private_tmp_dir() const {
        return "/tmp/" + identifier_ + "-" + std::to_string(::geteuid());
    }

    // The result owns the session through its guard. A test has to keep it for as long as this
    // process is meant to be the first copy.
    InstanceClaim claim(Received& received) { return claim_instance(identifier_, received.receiver()); }

    // Starts a second copy in `working_directory`, which it removes before
    // claiming when `remove_directory` is set.
    pid_t start_second_copy(std::vector<std::string> arguments, const std::filesystem::path& working_directory,
                            bool remove_directory = false,
                            std::optional<std::chrono::milliseconds> quit_limit = std::nullopt) {
        // All strings and pointer arrays are made before the fork. This process has other threads,
        // and in the child of such a process only async-signal-safe calls are allowed before exec,
        // which rules out allocating memory. The arrays hold bare pointers, so the strings must
        // also live until then.
        const std::string identifier_variable = std::string(SecondCopyVariable) + "=" + identifier_;
        const std::string remove_variable = std::string(RemoveDirectoryVariable) + "=1";
        const std::string quit_variable = std::string(QuitLimitVariable) + "=" +
                                          std::to_string(quit_limit.value_or(std::chrono::milliseconds{}).count());
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
        envp.push_back(const_cast<char*>(identifier_variable.c_str()));
        // Added only on request, because the child mostly looks at whether the variable exists:
        // even "=0" would make it remove its directory.
        if (remove_directory) envp.push_back(const_cast<char*>(remove_variable.c_str()));
        if (quit_limit) envp.push_back(const_cast<char*>(quit_variable.c_str()));
        envp.push_back(nullptr);

        const pid_t pid = ::fork();
        if (pid == 0) {
            // /proc/self/exe names the running test executable wherever the child has moved to and
            // whatever its argv[0] says. If either call fails the child leaves with 127, by _exit,
            // so that it does not run the exit handlers it inherited from the test process.
            if (::chdir(working_directory.c_str()) == 0) ::execve("/proc/self/exe", argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    // The exit status of a process that ended, or nothing when it did not end in time.
    static std::optional<int> wait_exit(pid_t pid) {
        const auto give_up = std::chrono::steady_clock::now() + WaitLimit;
        int status = 0;
        // With WNOHANG, waitpid gives 0 as long as the child runs. A child that overruns the limit
        // is killed and also reaped, so that it cannot disturb later tests by holding the session.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= give_up) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A child ended by a signal gives nothing, which compares unequal to every expected
        // status.
        return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
    }

    // If the child has already ended, this call reaps it and its status is lost to a later
    // wait_exit. Use it only where the child is expected to be alive.
    static bool still_running(pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == 0;
    }

    // A second copy that should hand over, answered as soon as it has.
    void expect_hand_over(Received& received, std::size_t count_after) {
        // count_after is the total the receiver should have seen once this copy has handed over,
        // earlier arrivals included. The data sent equal expected_plain_data().
        const pid_t second = start_second_copy({"second-copy"}, dir_);
        ASSERT_TRUE(received.wait_for(count_after)) << "no hand-over arrived";
        received.answer_all();
        EXPECT_EQ(wait_exit(second), exit_status_of(InstanceClaim::Role::HandedOver));
    }

    std::string expected_plain_data() const { return dir_.string() + "|second-copy\0"s; }

    // A raw client on the socket; its reads give up after the wait limit.
    int connect_raw() {
        // The caller owns the descriptor and has to close it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval limit{std::chrono::seconds(WaitLimit).count(), 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_un address = unix_address(socket_path());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        return fd;
    }

    // Sends `frame` as a raw client; returns what comes back before the end.
    std::string exchange(const std::string& frame) {
        const int fd = connect_raw();
        // MSG_NOSIGNAL turns a send to a closed peer into an error return; the default SIGPIPE
        // would end the whole test program.
        EXPECT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
        std::string answer;
        char byte = 0;
        while (::recv(fd, &byte, 1, 0) == 1) answer.push_back(byte);
        ::close(fd);
        return answer;
    }

    static sockaddr_un unix_address(const std::filesystem::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and its last byte is left alone, so the path is always
        // terminated. sun_path holds only about a hundred bytes, so the directories must have
        // short names.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }

    // A frame is a four-byte tag, a four-byte length and the data, with both numbers in the
    // machine's own byte order, as the two ends share one machine. The length is passed separately
    // from the data so that a test can announce more than it sends.
    static std::string frame(std::uint32_t tag, std::uint32_t length, const std::string& data) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 4);
        std::memcpy(bytes.data() + 4, &length, 4);
        return bytes + data;
    }

    std::filesystem::path dir_;
    std::filesystem::path runtime_dir_;
    std::string identifier_;
    // Empty when the variable was not set at all, in which case TearDown removes it again and does
    // not leave an empty value.
    std::optional<std::string> saved_runtime_dir_;
};

TEST_F(InstanceGuardTest, SecondCopyHandsOverItsExactCommandLineAndWaitsUntilItIsHandled) {
    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);
    ASSERT_NE(first.guard, nullptr);
    EXPECT_TRUE(std::filesystem::is_socket(socket_path()));
    EXPECT_TRUE(std::filesystem::is_regular_file(lock_path()));

    const pid_t second = start_second_copy({"second-copy", "two|parts", "\xFF", "법령", ""}, dir_);
    ASSERT_TRUE(received.wait_for(1)) << "no hand-over arrived";
    // The bytes are compared before any decoding: the bar within an argument and the invalid FF
    // arrive untouched. The bar just before the NUL belongs to the empty last argument.
    EXPECT_THAT(received.data(), ElementsAre(dir_.string() + "|second-copy|two|parts|\xFF|법령|\0"s));

    EXPECT_TRUE(still_running(second)) << "the second copy ended before its hand-over was handled";
    received.answer_all();
    EXPECT_EQ(wait_exit(second), exit_status_of(InstanceClaim::Role::HandedOver));
}

TEST_F(InstanceGuardTest, SecondCopyWithoutAWorkingDirectorySendsAnEmptyOne) {
    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);

    const std::filesystem::path doomed = dir_ / "doomed";
    std::filesystem::create_directory(doomed);
    // The child deletes the directory it stands in, so it has no working directory to report and
    // its data begin with the bar. That needs a directory of its own, since dir_ is not empty.
    const pid_t second = start_second_copy({"second-copy", "--x"}, doomed, true);
    ASSERT_TRUE(received.wait_for(1));
    received.answer_all();
    EXPECT_EQ(wait_exit(second), exit_status_of(InstanceClaim::Role::HandedOver));
    EXPECT_THAT(received.data(), ElementsAre("|second-copy|--x\0"s));
}

TEST_F(InstanceGuardTest, FrameWithAnotherTagIsAnsweredAndIgnored) {
    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);

    // The sender gets the one-byte answer although the receiver is never called. The real
    // hand-over after it must be the first and only entry; a delivered stray frame would show up
    // in the list.
    EXPECT_EQ(exchange(frame(HandoverDataTag + 1, 4, "d|p\0"s)), "\x01");
    expect_hand_over(received, 1);
    EXPECT_THAT(received.data(), ElementsAre(expected_plain_data()));
}

TEST_F(InstanceGuardTest, OversizedAndStalledPeersGetNoAnswerAndDoNotBlockTheChannel) {
    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);

    // The header announces 4294967295 bytes and three follow. The connection has to end without a
    // single answer byte.
    EXPECT_EQ(exchange(frame(HandoverDataTag, 0xFFFFFFFF, "d|p")), "");

    // A peer that stops halfway through its frame holds the channel only for a while.
    const int stalled = connect_raw();
    // Announces 100 bytes and sends four, so the first copy is left waiting for 96 more.
    const std::string partial = frame(HandoverDataTag, 100, "d|p\0"s);
    ASSERT_EQ(::send(stalled, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
    expect_hand_over(received, 1);
    char answer = 0;
    // 0 means the connection was closed, -1 that it was reset or that the read timed out. In none
    // of these cases did an answer arrive.
    EXPECT_LE(::recv(stalled, &answer, 1, 0), 0) << "the stalled peer was answered";
    ::close(stalled);
    EXPECT_THAT(received.data(), ElementsAre(expected_plain_data()));
}

TEST_F(InstanceGuardTest, IdlePeersBeyondThePeerLimitDelayNoHandOver) {
    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);

    // More silent connections than the first copy serves at once: each of them
    // would hold a one-at-a-time channel for its full frame deadline.
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) idle.push_back(connect_raw());
    // The idle connections stay open until this is over. Closing them sooner would free the places
    // they occupy, and the test would show nothing.
    expect_hand_over(received, 1);
    EXPECT_THAT(received.data(), ElementsAre(expected_plain_data()));
    for (const int fd : idle) ::close(fd);
}

TEST_F(InstanceGuardTest, AHandOverWaitingForItsAnswerDoesNotHoldUpTheNext) {
    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);

    const pid_t waiting = start_second_copy({"second-copy"}, dir_);
    ASSERT_TRUE(received.wait_for(1));
    const pid_t next = start_second_copy({"second-copy", "next"}, dir_);
    // Nothing has been answered yet, so this arrival is possible only if the first copy's wait for
    // one done leaves the channel free for others.
    ASSERT_TRUE(received.wait_for(2)) << "the second hand-over waited for the first one's answer";
    EXPECT_TRUE(still_running(waiting));
    EXPECT_TRUE(still_running(next));
    received.answer_all();
    EXPECT_EQ(wait_exit(waiting), exit_status_of(InstanceClaim::Role::HandedOver));
    EXPECT_EQ(wait_exit(next), exit_status_of(InstanceClaim::Role::HandedOver));
}

// A first copy that holds the claim but takes no hand-over (stopped, stuck):
// the later copy gives up after its limit instead of waiting for ever.
TEST_F(InstanceGuardTest, FirstCopyThatDoesNotAnswerIsGivenUpOn) {
    // Stands for a first copy by holding its lock from this process. A flock belongs to the open
    // file and not to the path, so the child's own attempt on the same file conflicts with it.
    // O_CLOEXEC keeps the child from inheriting the descriptor, and with it the lock.
    const int lock = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // The two cases block the later copy at different points. With room in the backlog the kernel
    // completes its connection though nobody accepts it, so it waits for the answer. With the
    // queue full it cannot even connect.
    const struct {
        const char* name;
        int backlog;
        int queued;  // connections left waiting in the queue beforehand
    } cases[] = {
        {"listens but takes no connection", 16, 0},
        {"its connection queue is full", 0, 8},
    };
    for (const auto& c : cases) {
        const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = unix_address(socket_path());
        ::unlink(socket_path().c_str());
        // bind creates the socket file and fails if there is one already, which is why the file
        // from the previous round is unlinked first.
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << c.name;
        ASSERT_EQ(::listen(listening, c.backlog), 0) << c.name;
        std::vector<int> queued;
        for (int i = 0; i < c.queued; ++i) {
            // Non-blocking, because the queue fills up before all eight are in; the remaining
            // connects then fail at once and do not hang the test.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            queued.push_back(fd);
        }

        const auto started = std::chrono::steady_clock::now();
        const pid_t second = start_second_copy({"second-copy"}, dir_);
        EXPECT_EQ(wait_exit(second), exit_status_of(InstanceClaim::Role::Unanswered)) << c.name;
        // Checks the lower bound only. The upper one comes from wait_exit, which kills the child
        // after WaitLimit, so HandoverAnswerLimit has to stay below 30 seconds for this test to
        // pass.
        EXPECT_GE(std::chrono::steady_clock::now() - started, HandoverAnswerLimit) << c.name << ": gave up early";
        for (const int fd : queued) ::close(fd);
        ::close(listening);
    }
    ::close(lock);
}

TEST_F(InstanceGuardTest, StaleSocketAndLockFileDoNotBlockANewFirstCopy) {
    // What a killed first copy leaves behind: the lock file and a socket nobody listens on.
    ::close(::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // Closing a bound socket leaves its file behind. Connecting to it is refused and binding to
    // the same path fails, so the new first copy has to get past it.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = unix_address(socket_path());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);
    expect_hand_over(received, 1);
}

TEST_F(InstanceGuardTest, ReleasedGuardLetsTheNextCopyBeFirst) {
    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);
    first.guard.reset();
    EXPECT_FALSE(std::filesystem::exists(socket_path())) << "the socket outlived the guard";

    const pid_t next = start_second_copy({"second-copy"}, dir_);
    // The child now becomes the first copy and leaves through _Exit, so its guard is not
    // destroyed. The claim below therefore also has to cope with whatever that copy left behind.
    EXPECT_EQ(wait_exit(next), exit_status_of(InstanceClaim::Role::First));
    EXPECT_THAT(received.data(), IsEmpty());

    InstanceClaim again = claim(received);
    EXPECT_EQ(again.role, InstanceClaim::Role::First);
    EXPECT_NE(again.guard, nullptr);
}

TEST_F(InstanceGuardTest, FirstCopyEndingDuringAHandOverLetsTheWaitingCopyBecomeFirst) {
    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);

    const pid_t second = start_second_copy({"second-copy"}, dir_);
    ASSERT_TRUE(received.wait_for(1));
    first.guard.reset();  // with the hand-over still unanswered
    // The connection ends with no answer, which the waiting copy must not take for success. It
    // tries again, finds the session free and takes it.
    EXPECT_EQ(wait_exit(second), exit_status_of(InstanceClaim::Role::First));
    // The stored done outlives the guard it came from, so it must remain callable after the guard
    // has gone.
    received.answer_all();  // late, from the ended event loop: harmless
}

// What an ending first copy does with a hand-over still queued for its event
// loop: it lets it go without calling `done`. That is no answer; the second
// copy tries again, and stops trying once every attempt went the same way.
TEST_F(InstanceGuardTest, HandOverLetGoUnansweredIsNotCountedAsHandled) {
    Received received(Received::Done::Drop);
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);

    const pid_t second = start_second_copy({"second-copy"}, dir_);
    EXPECT_EQ(wait_exit(second), exit_status_of(InstanceClaim::Role::Ordinary));
    // The guard is held throughout, so the child can neither become first nor get an answer. Each
    // attempt delivers the same data once, so the list holds exactly as many copies as the default
    // rules allow attempts.
    EXPECT_EQ(received.data(), std::vector<std::string>(InstanceRules{}.attempts, expected_plain_data()));
}

// A copy asked to quit is waited for until it has let the session go, not
// merely until it has taken the request.
TEST_F(InstanceGuardTest, QuitHandsOverAndWaitsUntilTheFirstCopyHasEnded) {
    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);

    const pid_t quitting = start_second_copy({"second-copy", "--quit"}, dir_, false, WaitLimit);
    ASSERT_TRUE(received.wait_for(1)) << "no hand-over arrived";
    EXPECT_THAT(received.data(), ElementsAre(dir_.string() + "|second-copy|--quit\0"s));
    received.answer_all();
    // Gives a copy that stops at the answer time to end. Without the pause the next check could
    // pass merely because the child had not got round to leaving.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(still_running(quitting)) << "it ended while the first copy still held the session";
    first.guard.reset();
    EXPECT_EQ(wait_exit(quitting), exit_status_of(QuitOutcome::Ended));

    // The session is free again, and the request did not claim it.
    EXPECT_EQ(claim(received).role, InstanceClaim::Role::First);
}

TEST_F(InstanceGuardTest, QuitGivesUpOnACopyThatDoesNotEndWithinTheLimit) {
    const struct {
        const char* name;
        bool listening;  // takes the hand-over (and answers it), but goes on running
    } cases[] = {{"answers and runs on", true}, {"holds the claim and takes no hand-over", false}};
    for (const auto& c : cases) {
        Received received;
        // Declared inside the loop, so the guard from the first round gives up the session before
        // the second round takes the lock by hand.
        InstanceClaim first;
        int lock = -1;
        if (c.listening) {
            first = claim(received);
            ASSERT_EQ(first.role, InstanceClaim::Role::First) << c.name;
        } else {
            lock = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << c.name;
        }
        const pid_t quitting =
            start_second_copy({"second-copy", "--quit"}, dir_, false, std::chrono::milliseconds(2000));
        if (c.listening) {
            ASSERT_TRUE(received.wait_for(1)) << c.name;
            // The request has been taken and answered here, and the outcome must still be
            // StillRunning, since only the release of the session counts as an end.
            received.answer_all();
        }
        EXPECT_EQ(wait_exit(quitting), exit_status_of(QuitOutcome::StillRunning)) << c.name;
        if (lock >= 0) ::close(lock);
    }
}

TEST_F(InstanceGuardTest, QuitWithNoCopyRunningEndsAtOnceAndClaimsNothing) {
    // Never run here: no lock file. Run once and ended: a lock file nobody holds.
    for (const bool ran_before : {false, true}) {
        if (ran_before) ::close(::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        const pid_t quitting = start_second_copy({"second-copy", "--quit"}, dir_, false, WaitLimit);
        EXPECT_EQ(wait_exit(quitting), exit_status_of(QuitOutcome::NotRunning)) << ran_before;
        // The round without a lock file has to come first, because the other one creates it.
        // Asking a copy to quit must not make the file itself.
        EXPECT_EQ(std::filesystem::exists(lock_path()), ran_before);
        EXPECT_FALSE(std::filesystem::exists(socket_path()));
    }
}

TEST_F(InstanceGuardTest, AnotherUserIsRefusedWithoutAnAnswer) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
    Received received;
    InstanceClaim first = claim(received);
    ASSERT_EQ(first.role, InstanceClaim::Role::First);

    // Let the other user reach the socket, so that only the peer check stands in its way.
    std::filesystem::permissions(dir_, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    std::filesystem::permissions(runtime_dir_, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    std::filesystem::permissions(socket_path(), std::filesystem::perms::all);

    // Frame, address and ids are prepared before the fork, as the child goes on without exec and
    // should do little more than make system calls.
    const std::string data = frame(HandoverDataTag, 4, "d|p\0"s);
    const sockaddr_un address = unix_address(socket_path());
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t other = ::fork();
    // The child drops its groups first, then the group id, then the user id; once it is no longer
    // root it could not change the others. The statuses 10, 11 and 12 tell a failed change of
    // user, a failed connection and an unwanted answer apart.
    if (other == 0) {
        // 0: connected, sent, and the connection ended (or was reset) without an answer.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
        ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        char answer = 0;
        ::_exit(::recv(fd, &answer, 1, 0) <= 0 ? 0 : 12);
    }
    EXPECT_EQ(wait_exit(other), 0);

    // A proper hand-over afterwards shows that the refusal did not stop the channel, and the list
    // must hold that one alone.
    expect_hand_over(received, 1);
    EXPECT_THAT(received.data(), ElementsAre(expected_plain_data())) << "the other user's frame reached the receiver";
}

// A runtime directory that is not ours alone is passed over for a private one in /tmp.
TEST_F(InstanceGuardTest, UnsuitableRuntimeDirectoryFallsBackToAPrivateTemporaryOne) {
    const std::filesystem::path shared = dir_ / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    // A relative path would mean a different place for each working directory, so copies started
    // in different directories would miss each other. The last row is a directory that exists but
    // that anyone may write to.
    const struct {
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"unset", std::nullopt},
        {"relative", "runtime"},
        {"missing", (dir_ / "missing").string()},
        {"writable by others", shared.string()},
    };
    for (const auto& c : cases) {
        if (c.value)
            ::setenv("XDG_RUNTIME_DIR", c.value->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        Received received;
        InstanceClaim first = claim(received);
        EXPECT_EQ(first.role, InstanceClaim::Role::First) << c.name;
        EXPECT_TRUE(std::filesystem::is_socket(private_tmp_dir() / (identifier_ + "-siw"))) << c.name;
        EXPECT_EQ(std::filesystem::status(private_tmp_dir()).permissions(), std::filesystem::perms::owner_all)
            << c.name;
        // Nothing may be left in a directory that was passed over, not even a lock file.
        EXPECT_TRUE(std::filesystem::is_empty(shared)) << c.name;

        // The child inherits the same variable and must arrive at the same fallback directory by
        // itself; otherwise it would become a first copy of its own.
        const pid_t second = start_second_copy({"second-copy"}, dir_);
        EXPECT_TRUE(received.wait_for(1)) << c.name;
        received.answer_all();
        EXPECT_EQ(wait_exit(second), exit_status_of(InstanceClaim::Role::HandedOver)) << c.name;
    }
}

TEST_F(InstanceGuardTest, PlantedTemporaryDirectoryIsNotUsed) {
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::filesystem::path planted = private_tmp_dir();
    const std::filesystem::path target = dir_ / "target";
    std::filesystem::create_directory(target);
    // The link leads to a directory whose own permissions are right, so a check that followed it
    // would be satisfied. Only looking at the link itself tells the two apart.
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"open to others", [&] {
             std::filesystem::create_directory(planted);
             std::filesystem::permissions(planted, std::filesystem::perms::all);
         }},
        {"a symbolic link to a private directory", [&] {
             std::filesystem::permissions(target, std::filesystem::perms::owner_all);
             std::filesystem::create_directory_symlink(target, planted);
         }},
    };
    for (const auto& c : cases) {
        // Clears what the previous round planted. For a symbolic link remove_all takes away the
        // link and leaves its target.
        std::filesystem::remove_all(planted);
        c.plant();
        Received received;
        InstanceClaim first = claim(received);
        // No safe place to meet other copies: this copy goes on alone.
        EXPECT_EQ(first.role, InstanceClaim::Role::First) << c.name;
        // The path is resolved through the link, so files made in the target directory would be
        // noticed as well.
        EXPECT_FALSE(std::filesystem::exists(planted / (identifier_ + "-sim"))) << c.name;
        EXPECT_FALSE(std::filesystem::exists(planted / (identifier_ + "-siw"))) << c.name;
    }
}

#endif  // _WIN32

}  // namespace
}  // namespace selvaro::shell

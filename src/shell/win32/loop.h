#pragma once

// The event loop: the thread's message loop, and a message-only window that
// runs the tasks other code queues to it, in order.

#include <windows.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "selvaro/result.h"
#include "shell/win32/handles.h"

namespace selvaro::shell::win32 {

class MessageLoop {
public:
    // Binds the loop to the calling thread, which must later call run();
    // failures caught by run_guarded on that thread go to on_fatal.
    static Result<std::unique_ptr<MessageLoop>> create(FatalHandler on_fatal);

    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;
    ~MessageLoop();

    // Dispatches messages until quit(); returns the code given to it.
    int run();
    // Any thread. The loop ends after the message being handled.
    void quit(int code);
    // Any thread; tasks run on the loop thread in the order they were queued.
    void post(std::function<void()> task);
    bool is_loop_thread() const { return GetCurrentThreadId() == thread_id_; }

private:
    MessageLoop() = default;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_next_task();
    // Asks for one more wake-up message unless one is on its way. Under mutex_.
    void request_wake();

    DWORD thread_id_ = GetCurrentThreadId();
    FatalHandler on_fatal_;
    UniqueWindow window_;
    std::mutex mutex_;  // guards tasks_ and wake_pending_
    std::deque<std::function<void()>> tasks_;
    bool wake_pending_ = false;
};

// Runs a task on the event-loop thread: at once when called there, queued otherwise.
using LoopRunner = std::function<void(std::function<void()>)>;

// Hands a failure of the shell's own code to the fatal handler of the
// calling thread's loop, which ends the run with it.
void end_loop_after_failure(const char* what) noexcept;

// Runs code of the shell from inside a window procedure: no exception may go
// back through the system's frames, so one that comes out ends the loop.
template <typename Code>
void run_guarded(Code&& code) noexcept {
    try {
        code();
    } catch (const std::exception& error) {
        end_loop_after_failure(error.what());
    } catch (...) {
        end_loop_after_failure("unknown error");
    }
}

}  // namespace selvaro::shell::win32

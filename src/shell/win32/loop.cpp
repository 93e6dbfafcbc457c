#include "shell/win32/loop.h"

#include <string>

#include "shell/win32/text.h"

namespace selvaro::shell::win32 {
namespace {

constexpr wchar_t LoopWindowClass[] = L"SelvaroShellLoop";
constexpr UINT RunTaskMessage = WM_APP + 1;
constexpr UINT QuitMessage = WM_APP + 2;

// The fatal handler of the loop that runs on this thread.
thread_local const FatalHandler* loop_fatal_handler = nullptr;

}  // namespace

void end_loop_after_failure(const char* what) noexcept {
    try {
        if (loop_fatal_handler && *loop_fatal_handler) {
            (*loop_fatal_handler)(Error{std::string("a handler failed: ") + what});
            return;
        }
    } catch (...) {
        // Nothing can be reported any more; the loop still ends.
    }
    PostQuitMessage(FatalExitStatus);
}

Result<std::unique_ptr<MessageLoop>> MessageLoop::create(FatalHandler on_fatal) {
    if (!register_window_class(LoopWindowClass, &MessageLoop::procedure))
        return fail("cannot register the event loop's window class: " + system_error_text(GetLastError()));

    auto loop = std::unique_ptr<MessageLoop>(new MessageLoop());
    loop->window_.reset(CreateWindowExW(0, LoopWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        executable_module(), loop.get()));
    if (!loop->window_) return fail("cannot create the event loop's window: " + system_error_text(GetLastError()));
    loop->on_fatal_ = std::move(on_fatal);
    loop_fatal_handler = &loop->on_fatal_;
    return loop;
}

MessageLoop::~MessageLoop() {
    if (loop_fatal_handler == &on_fatal_) loop_fatal_handler = nullptr;
    if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

int MessageLoop::run() {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) {
            end_loop_after_failure(("the event loop failed: " + system_error_text(GetLastError())).c_str());
            return FatalExitStatus;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void MessageLoop::quit(int code) {
    if (is_loop_thread())
        PostQuitMessage(code);
    else
        PostMessageW(window_.get(), QuitMessage, static_cast<WPARAM>(code), 0);
}

void MessageLoop::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    request_wake();
}

void MessageLoop::request_wake() {
    // One message stands for the whole queue; each task run asks for the next.
    // A refused post (a full message queue) is tried again with the next task.
    if (!wake_pending_) wake_pending_ = PostMessageW(window_.get(), RunTaskMessage, 0, 0) != FALSE;
}

void MessageLoop::run_next_task() {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        wake_pending_ = false;
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        // Other messages get their turn between two tasks.
        if (!tasks_.empty()) request_wake();
    }
    run_guarded(task);
}

LRESULT CALLBACK MessageLoop::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* loop = window_owner<MessageLoop>(window, message, lparam);
    switch (message) {
        case RunTaskMessage:
            if (loop) loop->run_next_task();
            return 0;
        case QuitMessage:
            PostQuitMessage(static_cast<int>(wparam));
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace selvaro::shell::win32

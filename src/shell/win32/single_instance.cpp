// One copy per logon session: the first copy holds a named mutex and a hidden
// window, both named after the application identifier; a later copy finds
// the window and hands it its working directory and command line in one
// WM_COPYDATA message. Runs before the platform starts.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "selvaro/handover.h"
#include "shell/instance_policy.h"
#include "selvaro/single_instance.h"
#include "shell/win32/handles.h"
#include "shell/win32/text.h"

namespace selvaro::shell {
namespace {

using win32::LocalMemory;
using win32::to_utf16;
using win32::UniqueKernelHandle;
using win32::UniqueWindow;

constexpr wchar_t MutexSuffix[] = L"-sim";
constexpr wchar_t WindowClassSuffix[] = L"-sic";
constexpr wchar_t WindowTitleSuffix[] = L"-siw";
// The size of WNDCLASSEXW on 64-bit Windows, stated as the hidden window's
// registration has always passed it.
constexpr UINT WindowClassSize = 80;
static_assert(sizeof(WNDCLASSEXW) == WindowClassSize);
constexpr DWORD HiddenWindowExStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
static_assert(HiddenWindowExStyle == 0x080800A0);

struct SystemNames {
    std::wstring mutex;
    std::wstring window_class;
    std::wstring window_title;
};

SystemNames names_for(std::string_view identifier) {
    const std::wstring base = to_utf16(identifier);
    return {base + MutexSuffix, base + WindowClassSuffix, base + WindowTitleSuffix};
}

// What the hidden window keeps in its user-data slot, from its creation to its destruction.
struct HiddenWindowData {
    HandoverReceiver receiver;
};

LRESULT CALLBACK hidden_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE: {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
            return 0;
        }
        case WM_DESTROY:
            delete reinterpret_cast<HiddenWindowData*>(SetWindowLongPtrW(window, GWLP_USERDATA, 0));
            return 0;
        case WM_COPYDATA: {
            const auto* message_data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (!message_data || message_data->dwData != HandoverDataTag) return 1;
            const auto* data = reinterpret_cast<HiddenWindowData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (!data || !data->receiver) return 1;
            // The system copied the bytes into this process; they stay valid until we return.
            const std::span<const std::uint8_t> bytes(
                static_cast<const std::uint8_t*>(message_data->lpData),
                message_data->lpData ? static_cast<std::size_t>(message_data->cbData) : 0);
            try {
                // The sender was answered the moment this procedure returns, so
                // there is nothing for `done` to do.
                data->receiver(bytes, [] {});
            } catch (...) {
                // A hand-over the program could not take is dropped; it never fails the sender.
            }
            return 1;
        }
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Kept by the first copy until the event loop ends. The mutex is released
// and closed first, then the window goes (and frees its user data).
class WindowsInstanceGuard final : public InstanceGuard {
public:
    WindowsInstanceGuard(UniqueKernelHandle mutex, UniqueWindow window)
        : window_(std::move(window)), mutex_(std::move(mutex)) {}
    ~WindowsInstanceGuard() override {
        if (mutex_) ReleaseMutex(mutex_.get());
    }
    WindowsInstanceGuard(const WindowsInstanceGuard&) = delete;
    WindowsInstanceGuard& operator=(const WindowsInstanceGuard&) = delete;

private:
    UniqueWindow window_;        // destroyed last
    UniqueKernelHandle mutex_;  // closed before it
};

UniqueWindow create_hidden_window(const SystemNames& names, HandoverReceiver receiver) {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = WindowClassSize;
    window_class.style = 0;
    window_class.lpfnWndProc = hidden_window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = names.window_class.c_str();
    (void)RegisterClassExW(&window_class);

    auto* data = new HiddenWindowData{std::move(receiver)};
    // A top-level window (a message-only one could not be found by FindWindowW)
    // that shows nothing and never takes the focus.
    HWND window = CreateWindowExW(HiddenWindowExStyle, names.window_class.c_str(), names.window_title.c_str(), 0, 0,
                                  0, 0, 0, nullptr, nullptr, module, data);
    if (!window) {
        // Creation failed before WM_CREATE took the data (no class, no
        // resources, a hook's veto): it is still ours to free.
        delete data;
        return nullptr;
    }
    SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    return UniqueWindow(window);
}

// The current directory as UTF-8; empty when it cannot be read or is not valid Unicode.
std::string working_directory() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring directory(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, directory.data());
    if (length == 0 || length >= needed) return {};
    directory.resize(length);
    return win32::to_utf8_strict(directory).value_or(std::string());
}

// Every argument of the command line as the system splits it, the program path first.
std::vector<std::string> command_line_arguments() {
    int count = 0;
    const LocalMemory<LPWSTR> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> texts;
    if (!arguments) return texts;
    for (int i = 0; i < count; ++i) texts.push_back(win32::to_utf8(arguments.get()[i]));
    return texts;
}

std::vector<std::uint8_t> handover_data() { return encode_handover(working_directory(), command_line_arguments()); }

// Hands `data` to the first copy's window and waits at most `limit` for it to be taken.
InstanceTransport::Delivery send_handover(HWND first_copy, std::span<const std::uint8_t> data,
                                          std::chrono::milliseconds limit) {
    COPYDATASTRUCT message_data{};
    message_data.dwData = HandoverDataTag;
    message_data.cbData = static_cast<DWORD>(data.size());
    message_data.lpData = const_cast<std::uint8_t*>(data.data());
    // This copy was started by the user, so it may pass the foreground on to
    // the copy that is about to show its window.
    DWORD first_copy_process = 0;
    GetWindowThreadProcessId(first_copy, &first_copy_process);
    if (first_copy_process != 0) AllowSetForegroundWindow(first_copy_process);
    // Returns once the first copy's window procedure has; the answer is not looked at.
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(first_copy, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message_data),
                            SMTO_NORMAL | SMTO_ABORTIFHUNG, static_cast<UINT>(std::max<std::int64_t>(limit.count(), 1)),
                            &answer) != 0)
        return InstanceTransport::Delivery::Answered;
    // A window that went away meanwhile belonged to a copy that was ending.
    return IsWindow(first_copy) ? InstanceTransport::Delivery::TimedOut : InstanceTransport::Delivery::Ended;
}

// The claim is the named mutex; hand-overs go to the hidden window.
class WindowsTransport final : public InstanceTransport {
public:
    explicit WindowsTransport(std::string_view identifier) : names_(names_for(identifier)) {}
    // A copy that found the mutex keeps it open until the process ends (an
    // ordinary copy among them), so that asking every copy to quit can wait
    // for all of them.
    ~WindowsTransport() override { (void)mutex_.release(); }
    WindowsTransport(const WindowsTransport&) = delete;
    WindowsTransport& operator=(const WindowsTransport&) = delete;

    // A mutex that could not be made at all (the handle is empty) is taken
    // all the same: this copy then goes on as the first one.
    Claim claim() override {
        // Our handle from the round before would keep alive a mutex that its first copy has let go.
        mutex_.reset();
        HANDLE mutex = CreateMutexW(nullptr, TRUE, names_.mutex.c_str());
        const DWORD error = GetLastError();
        mutex_.reset(mutex);
        return error == ERROR_ALREADY_EXISTS ? Claim::Held : Claim::Taken;
    }

    Delivery hand_over(std::span<const std::uint8_t> data, Clock::time_point deadline) override {
        HWND first_copy = FindWindowW(names_.window_class.c_str(), names_.window_title.c_str());
        if (!first_copy) return Delivery::NoListener;
        const auto limit = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return send_handover(first_copy, data, std::max(limit, std::chrono::milliseconds::zero()));
    }

    std::unique_ptr<InstanceGuard> listen(HandoverReceiver receiver) override {
        UniqueWindow window = create_hidden_window(names_, std::move(receiver));
        return std::make_unique<WindowsInstanceGuard>(std::move(mutex_), std::move(window));
    }

private:
    SystemNames names_;
    UniqueKernelHandle mutex_;
};

}  // namespace

InstanceClaim claim_instance(std::string_view identifier, HandoverReceiver receiver) {
    WindowsTransport transport(identifier);
    return claim_session(transport, handover_data, std::move(receiver));
}

QuitOutcome quit_running_copy(std::string_view identifier, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const SystemNames names = names_for(identifier);
    const auto deadline = Clock::now() + limit;
    const auto left = [deadline] {
        return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                        std::chrono::milliseconds::zero());
    };
    const std::vector<std::uint8_t> data = handover_data();
    HWND asked = nullptr;
    for (;;) {
        if (HWND first_copy = FindWindowW(names.window_class.c_str(), names.window_title.c_str())) {
            if (first_copy != asked) {
                DWORD process_id = 0;
                GetWindowThreadProcessId(first_copy, &process_id);
                // Opened before asking, so that its end is seen even if it comes at once.
                const UniqueKernelHandle process(process_id ? OpenProcess(SYNCHRONIZE, FALSE, process_id) : nullptr);
                // Taken, or the window went with its ending copy: either way it is going.
                if (send_handover(first_copy, data, left()) != InstanceTransport::Delivery::TimedOut) {
                    asked = first_copy;
                    if (process) WaitForSingleObject(process.get(), static_cast<DWORD>(left().count()));
                }
            }
        } else {
            // Every copy keeps the mutex open until it ends, also one that has no
            // hidden window: when it is gone, no copy runs.
            const UniqueKernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, names.mutex.c_str()));
            if (!mutex) return asked ? QuitOutcome::Ended : QuitOutcome::NotRunning;
        }
        if (left().count() == 0) return QuitOutcome::StillRunning;
        Sleep(20);
    }
}

std::vector<std::string> own_command_line() { return command_line_arguments(); }

}  // namespace selvaro::shell

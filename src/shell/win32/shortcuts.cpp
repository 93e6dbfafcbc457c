#include "shell/win32/shortcuts.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/win32/handles.h"
#include "shell/win32/loop.h"
#include "shell/win32/text.h"

namespace selvaro::shell::win32 {
namespace {

constexpr wchar_t HotKeyWindowClass[] = L"SelvaroHotKeys";
// How often a held key is looked at until it is let go.
constexpr auto ReleasePollInterval = std::chrono::milliseconds(15);

std::optional<UINT> virtual_key(Key key) {
    const auto code = std::to_underlying(key);
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return code;
    if (code >= std::to_underlying(Key::F1) && code <= std::to_underlying(Key::F24))
        return VK_F1 + (code - std::to_underlying(Key::F1));
    switch (key) {
        case Key::Space: return VK_SPACE;
        case Key::Tab: return VK_TAB;
        case Key::Enter: return VK_RETURN;
        case Key::Escape: return VK_ESCAPE;
        case Key::Backspace: return VK_BACK;
        case Key::Delete: return VK_DELETE;
        case Key::Insert: return VK_INSERT;
        case Key::Home: return VK_HOME;
        case Key::End: return VK_END;
        case Key::PageUp: return VK_PRIOR;
        case Key::PageDown: return VK_NEXT;
        case Key::Up: return VK_UP;
        case Key::Down: return VK_DOWN;
        case Key::Left: return VK_LEFT;
        case Key::Right: return VK_RIGHT;
        // The "=" key carries "+" on the US layout.
        case Key::Plus: return VK_OEM_PLUS;
        case Key::Equal: return VK_OEM_PLUS;
        case Key::Minus: return VK_OEM_MINUS;
        case Key::Comma: return VK_OEM_COMMA;
        case Key::Period: return VK_OEM_PERIOD;
        case Key::Slash: return VK_OEM_2;
        case Key::Backslash: return VK_OEM_5;
        case Key::Semicolon: return VK_OEM_1;
        case Key::Quote: return VK_OEM_7;
        case Key::BracketLeft: return VK_OEM_4;
        case Key::BracketRight: return VK_OEM_6;
        case Key::Backquote: return VK_OEM_3;
        default: return std::nullopt;
    }
}

UINT hot_key_modifiers(const ModifierSet& modifiers) {
    UINT flags = MOD_NOREPEAT;
    if (modifiers.contains(Modifier::Control)) flags |= MOD_CONTROL;
    if (modifiers.contains(Modifier::Shift)) flags |= MOD_SHIFT;
    if (modifiers.contains(Modifier::Alt)) flags |= MOD_ALT;
    if (modifiers.contains(Modifier::Super)) flags |= MOD_WIN;
    return flags;
}

bool is_down(UINT key) { return (GetAsyncKeyState(static_cast<int>(key)) & 0x8000) != 0; }

class HotKeyGrab final : public ShortcutGrab {
public:
    HotKeyGrab(KeyReporter report, LoopRunner to_loop) : report_(std::move(report)), to_loop_(std::move(to_loop)) {}

    ~HotKeyGrab() override {
        for (std::size_t index = 0; index < keys_.size(); ++index)
            UnregisterHotKey(window_.get(), static_cast<int>(index));
        if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (watcher_.joinable()) watcher_.join();
    }

    HotKeyGrab(const HotKeyGrab&) = delete;
    HotKeyGrab& operator=(const HotKeyGrab&) = delete;

    Status register_all(const std::vector<Shortcut>& shortcuts) {
        if (!register_window_class(HotKeyWindowClass, &HotKeyGrab::procedure))
            return fail("cannot register the hot key window class: " + system_error_text(GetLastError()));
        window_.reset(CreateWindowExW(0, HotKeyWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      executable_module(), this));
        if (!window_) return fail("cannot create the hot key window: " + system_error_text(GetLastError()));

        for (const auto& shortcut : shortcuts) {
            const auto key = virtual_key(shortcut.key);
            if (!key) return fail("no key on this keyboard for the shortcut " + describe(shortcut));
            // The hot key's id is its place in the list, from 0, as the reports count.
            const int id = static_cast<int>(keys_.size());
            if (!RegisterHotKey(window_.get(), id, hot_key_modifiers(shortcut.modifiers), *key)) {
                const DWORD error = GetLastError();
                if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
                    return fail("HotKey already registered: " + describe(shortcut));
                return fail("cannot register the shortcut " + describe(shortcut) + ": " + system_error_text(error));
            }
            keys_.push_back({*key});
        }
        try {
            watcher_ = std::thread([this] { watch_releases(); });
        } catch (const std::system_error& error) {
            return fail(std::string("cannot start the shortcut release thread: ") + error.what());
        }
        return {};
    }

private:
    struct HotKey {
        UINT virtual_key;
        bool held = false;  // under mutex_: pressed, and its release not noticed yet
    };

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = window_owner<HotKeyGrab>(window, message, lparam);
        if (self && message == WM_HOTKEY) {
            self->on_hot_key(static_cast<int>(wparam));
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    // The system sends the hot key when it is pressed, and never repeats it;
    // that it is let go, it does not tell: the watcher notices.
    void on_hot_key(int id) {
        if (id < 0 || static_cast<std::size_t>(id) >= keys_.size()) return;
        const auto index = static_cast<std::size_t>(id);
        {
            std::lock_guard lock(mutex_);
            keys_[index].held = true;
        }
        wake_.notify_one();
        // Copied: the report may end the grab, and with it this object.
        const KeyReporter report = report_;
        // A hot key is reported after the fact: the keys typed next go to the
        // foreground window of the moment, which the program cannot hold back.
        (void)report(index, KeyReport::Down);
    }

    // Sleeps until a key is held, then looks at the held keys every few
    // milliseconds and reports each release to the loop thread.
    void watch_releases() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || any_held(); });
            if (stopping_) return;
            for (std::size_t index = 0; index < keys_.size(); ++index) {
                if (!keys_[index].held || is_down(keys_[index].virtual_key)) continue;
                keys_[index].held = false;
                to_loop_([report = report_, index] { report(index, KeyReport::Up); });
            }
            if (any_held()) wake_.wait_for(lock, ReleasePollInterval, [this] { return stopping_; });
        }
    }

    bool any_held() const {
        for (const auto& key : keys_)
            if (key.held) return true;
        return false;
    }

    KeyReporter report_;
    LoopRunner to_loop_;
    UniqueWindow window_;
    std::vector<HotKey> keys_;  // fixed once registration is over
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace

Result<std::unique_ptr<ShortcutGrab>> register_hot_keys(const std::vector<Shortcut>& shortcuts, KeyReporter report,
                                                        LoopRunner to_loop) {
    auto grab = std::make_unique<HotKeyGrab>(std::move(report), std::move(to_loop));
    SELVARO_TRY(grab->register_all(shortcuts));
    return std::unique_ptr<ShortcutGrab>(std::move(grab));
}

}  // namespace selvaro::shell::win32

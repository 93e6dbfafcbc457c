// A second program in the same Windows session as ai-selvaro.exe, run by the
// Wine tests to look at it and act on it from outside. One command a run;
// each prints one JSON object on standard output.
//
//   window <title>            the program's top-level window with that title
//   windows                   the titles of all the program's top-level windows
//   content <title>           the text of that window's content area (a message
//                             shown where the web view would be)
//   resize <title> <w> <h>    asks that window for a new outer size
//   move <title> <x> <y>      moves that window's frame, keeping its size
//   maximize <title>          maximises a window of the program
//   restore <title>           restores a maximised or minimised window of the program
//   topmost <title>           puts any top-level window with that title above the others
//   menu                      the open popup menu
//   message-box <title>       a message box with that title, and its text
//   work-area                 the work area of the primary monitor
//   guard                     the hidden hand-over window, found as a later copy finds it
//   copydata <tag> <hex>      sends WM_COPYDATA with that tag and those bytes to it
//   close <title>             posts WM_CLOSE to a window of the program
//   minimize <title>          minimises a window of the program
//   foreground                the window in the foreground
//   balloon <ms>              waits for a notification balloon and reads its text
//   hold-hotkey <key> <ms>    holds Ctrl+Shift+<key> as a hot key for a while
//   focus-window <ms>         shows a window of its own in the foreground for a while
//   hold-mutex <ms>           owns the hand-over mutex, without a window, for a while
//   pose-first <ms>           plays the first copy: owns the mutex and the hidden
//                             window, and reports the hand-over it receives
//   pose-hung <ms>            plays a first copy that is stuck: owns the mutex and
//                             the hidden window, and handles no message
//   run <command line>        runs that command line as it is, unsplit and unquoted,
//                             and reports its exit status once it has ended

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr wchar_t ProgramWindowClass[] = L"SelvaroWindow";
constexpr wchar_t GuardMutex[] = L"kr.norvale.quorvin-sim";
constexpr wchar_t GuardClass[] = L"kr.norvale.quorvin-sic";
constexpr wchar_t GuardTitle[] = L"kr.norvale.quorvin-siw";
constexpr ULONG_PTR HandoverTag = 1542;

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                        nullptr);
    return result;
}

std::wstring utf16(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
    return result;
}

// A JSON string of UTF-8 text; bytes outside ASCII pass through unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    char pair[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

std::vector<std::uint8_t> from_hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Written as bytes: the console's code page must not touch the UTF-8.
int print(const std::string& json) {
    const std::string line = json + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    return 0;
}

std::string window_text(HWND window) {
    wchar_t text[512] = L"";
    GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return utf8(text);
}

std::string describe_window(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    RECT outer{}, inner{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &inner);
    const auto style = static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto ex_style = static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "\"found\": true, \"pid\": %lu, \"style\": %lu, \"ex_style\": %lu, \"visible\": %s, "
                  "\"iconic\": %s, \"maximized\": %s, \"foreground\": %s, \"rect\": [%ld, %ld, %ld, %ld], "
                  "\"client\": [%ld, %ld]",
                  process, style, ex_style, IsWindowVisible(window) ? "true" : "false",
                  IsIconic(window) ? "true" : "false", IsZoomed(window) ? "true" : "false",
                  GetForegroundWindow() == window ? "true" : "false",
                  outer.left, outer.top, outer.right, outer.bottom, inner.right - inner.left,
                  inner.bottom - inner.top);
    return "{\"title\": " + quoted(window_text(window)) + ", " + buffer + "}";
}

HWND program_window(const std::string& title) { return FindWindowW(ProgramWindowClass, utf16(title).c_str()); }

// Dispatches this thread's messages for `milliseconds`, or until `done` says so.
template <typename Done>
void pump_for(DWORD milliseconds, Done done) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

int window_command(const std::string& title) {
    HWND window = program_window(title);
    return print(window ? describe_window(window) : "{\"found\": false}");
}

BOOL CALLBACK keep_longest_static_text(HWND child, LPARAM parameter) {
    wchar_t class_name[64] = L"";
    GetClassNameW(child, class_name, static_cast<int>(std::size(class_name)));
    auto& longest = *reinterpret_cast<std::string*>(parameter);
    if (_wcsicmp(class_name, L"Static") == 0)
        if (std::string text = window_text(child); text.size() > longest.size()) longest = std::move(text);
    return TRUE;
}

// A message box with this title: a dialog whose text is its longest static control's (the other holds the icon).
int message_box_command(const std::string& title) {
    HWND box = FindWindowW(L"#32770", utf16(title).c_str());
    if (!box) return print("{\"found\": false}");
    std::string text;
    EnumChildWindows(box, keep_longest_static_text, reinterpret_cast<LPARAM>(&text));
    std::string described = describe_window(box);
    described.pop_back();
    return print(described + ", \"text\": " + quoted(text) + "}");
}

BOOL CALLBACK collect_title(HWND window, LPARAM parameter) {
    wchar_t class_name[64] = L"";
    GetClassNameW(window, class_name, static_cast<int>(std::size(class_name)));
    if (std::wcscmp(class_name, ProgramWindowClass) == 0)
        reinterpret_cast<std::vector<std::string>*>(parameter)->push_back(quoted(window_text(window)));
    return TRUE;
}

int windows_command() {
    std::vector<std::string> titles;
    EnumWindows(collect_title, reinterpret_cast<LPARAM>(&titles));
    std::string list;
    for (const auto& title : titles) list += (list.empty() ? "" : ", ") + title;
    return print("{\"titles\": [" + list + "]}");
}

int content_command(const std::string& title) {
    HWND window = program_window(title);
    HWND content = window ? FindWindowExW(window, nullptr, L"SelvaroContent", nullptr) : nullptr;
    return print(content ? "{\"found\": true, \"text\": " + quoted(window_text(content)) + "}" : "{\"found\": false}");
}

int resize_command(const std::string& title, int width, int height) {
    HWND window = program_window(title);
    if (!window) return print("{\"found\": false}");
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return print(describe_window(window));
}

int move_command(const std::string& title, int x, int y) {
    HWND window = program_window(title);
    if (!window) return print("{\"found\": false}");
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return print(describe_window(window));
}

// Shows a window of the program in another state, as its title bar's buttons do.
int show_command(const std::string& title, int command) {
    HWND window = program_window(title);
    if (window) ShowWindow(window, command);
    return print(window ? describe_window(window) : "{\"found\": false}");
}

int topmost_command(const std::string& title) {
    HWND window = FindWindowW(nullptr, utf16(title).c_str());
    if (window) SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return print(window ? describe_window(window) : "{\"found\": false}");
}

int work_area_command() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "{\"rect\": [%ld, %ld, %ld, %ld]}", area.left, area.top, area.right,
                  area.bottom);
    return print(buffer);
}

int menu_command() {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return print(menu && IsWindowVisible(menu) ? describe_window(menu) : "{\"found\": false}");
}

int guard_command() {
    HWND window = FindWindowW(GuardClass, GuardTitle);
    return print(window ? describe_window(window) : "{\"found\": false}");
}

int copydata_command(ULONG_PTR tag, const std::string& hex_bytes) {
    HWND window = FindWindowW(GuardClass, GuardTitle);
    if (!window) return print("{\"found\": false}");
    std::vector<std::uint8_t> bytes = from_hex(hex_bytes);
    COPYDATASTRUCT data{};
    data.dwData = tag;
    data.cbData = static_cast<DWORD>(bytes.size());
    data.lpData = bytes.empty() ? nullptr : bytes.data();
    const LRESULT result = SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    return print("{\"found\": true, \"result\": " + std::to_string(result) + "}");
}

int close_command(const std::string& title) {
    HWND window = program_window(title);
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    return print(std::string("{\"found\": ") + (window ? "true" : "false") + "}");
}

int minimize_command(const std::string& title) {
    HWND window = program_window(title);
    if (window) ShowWindow(window, SW_MINIMIZE);
    return print(std::string("{\"found\": ") + (window ? "true" : "false") + "}");
}

int foreground_command() {
    HWND window = GetForegroundWindow();
    return print(window ? describe_window(window) : "{\"found\": false}");
}

struct BalloonSearch {
    HWND found = nullptr;
};

BOOL CALLBACK find_balloon(HWND window, LPARAM parameter) {
    wchar_t class_name[64] = L"";
    GetClassNameW(window, class_name, static_cast<int>(std::size(class_name)));
    constexpr LONG_PTR BalloonStyle = 0x40;  // TTS_BALLOON
    if (std::wcscmp(class_name, L"tooltips_class32") == 0 && IsWindowVisible(window) &&
        (GetWindowLongPtrW(window, GWL_STYLE) & BalloonStyle)) {
        reinterpret_cast<BalloonSearch*>(parameter)->found = window;
        return FALSE;
    }
    return TRUE;
}

// A balloon is a tooltip window of the notification area; asked for its
// text, a tooltip answers with what it shows.
int balloon_command(DWORD milliseconds) {
    BalloonSearch search;
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        EnumWindows(find_balloon, reinterpret_cast<LPARAM>(&search));
        if (search.found || GetTickCount64() >= end) break;
        Sleep(100);
    }
    if (!search.found) return print("{\"found\": false}");
    wchar_t text[1024] = L"";
    DWORD_PTR length = 0;
    SendMessageTimeoutW(search.found, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 2000,
                        &length);
    return print("{\"found\": true, \"text\": " + quoted(utf8(text)) + "}");
}

int hold_hotkey_command(wchar_t key, DWORD milliseconds) {
    if (!RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, key)) {
        const DWORD error = GetLastError();
        return print("{\"registered\": false, \"error\": " + std::to_string(error) + "}");
    }
    print("{\"registered\": true}");
    pump_for(milliseconds, [] { return false; });
    UnregisterHotKey(nullptr, 1);
    return 0;
}

LRESULT CALLBACK plain_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

int focus_window_command(DWORD milliseconds) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = plain_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = L"SelvaroProbeFocus";
    RegisterClassExW(&window_class);
    HWND window = CreateWindowExW(0, window_class.lpszClassName, L"selvaro-probe-focus", WS_OVERLAPPEDWINDOW, 40, 700,
                                  300, 200, nullptr, nullptr, window_class.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    pump_for(300, [] { return false; });
    print("{\"shown\": true, \"foreground\": " + std::string(GetForegroundWindow() == window ? "true" : "false") + "}");
    pump_for(milliseconds, [] { return false; });
    DestroyWindow(window);
    return 0;
}

int hold_mutex_command(DWORD milliseconds) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, GuardMutex);
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return print("{\"holding\": false}");
    print("{\"holding\": true}");
    Sleep(milliseconds);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}

struct Received {
    bool arrived = false;
    std::string json;
};
Received received;

LRESULT CALLBACK posing_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        received.arrived = true;
        received.json = "{\"received\": true, \"wparam\": " + std::to_string(wparam) +
                        ", \"tag\": " + std::to_string(data->dwData) + ", \"size\": " + std::to_string(data->cbData) +
                        ", \"data\": \"" + hex(static_cast<const std::uint8_t*>(data->lpData), data->cbData) + "\"}";
        return 1;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// The mutex and a hidden window as the first copy has them; null when the
// mutex is taken already.
HWND pose_as_first_copy(HANDLE& mutex) {
    mutex = CreateMutexW(nullptr, TRUE, GuardMutex);
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return nullptr;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = posing_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = GuardClass;
    RegisterClassExW(&window_class);
    return CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT, GuardClass,
                           GuardTitle, 0, 0, 0, 0, 0, nullptr, nullptr, window_class.hInstance, nullptr);
}

void stop_posing(HWND window, HANDLE mutex) {
    DestroyWindow(window);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

int pose_first_command(DWORD milliseconds) {
    HANDLE mutex = nullptr;
    HWND window = pose_as_first_copy(mutex);
    if (!window) return print("{\"posing\": false}");
    print("{\"posing\": true}");
    pump_for(milliseconds, [] { return received.arrived; });
    print(received.arrived ? received.json : "{\"received\": false}");
    stop_posing(window, mutex);
    return 0;
}

int pose_hung_command(DWORD milliseconds) {
    HANDLE mutex = nullptr;
    HWND window = pose_as_first_copy(mutex);
    if (!window) return print("{\"posing\": false}");
    print("{\"posing\": true}");
    Sleep(milliseconds);
    stop_posing(window, mutex);
    return 0;
}

int run_command(std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return print("{\"started\": false}");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return print("{\"started\": true, \"status\": " + std::to_string(status) + "}");
}

int usage() {
    std::fprintf(stderr, "usage: probe <command> [arguments]; see probe.cpp\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return usage();
    const std::wstring command = argv[1];
    auto argument = [&](int index) { return index < argc ? utf8(argv[index]) : std::string(); };
    auto milliseconds = [&](int index) { return static_cast<DWORD>(std::stoul(argument(index))); };
    try {
        if (command == L"window" && argc == 3) return window_command(argument(2));
        if (command == L"windows") return windows_command();
        if (command == L"content" && argc == 3) return content_command(argument(2));
        if (command == L"resize" && argc == 5)
            return resize_command(argument(2), std::stoi(argument(3)), std::stoi(argument(4)));
        if (command == L"move" && argc == 5)
            return move_command(argument(2), std::stoi(argument(3)), std::stoi(argument(4)));
        if (command == L"maximize" && argc == 3) return show_command(argument(2), SW_MAXIMIZE);
        if (command == L"restore" && argc == 3) return show_command(argument(2), SW_RESTORE);
        if (command == L"topmost" && argc == 3) return topmost_command(argument(2));
        if (command == L"menu") return menu_command();
        if (command == L"work-area") return work_area_command();
        if (command == L"message-box" && argc == 3) return message_box_command(argument(2));
        if (command == L"guard") return guard_command();
        if (command == L"copydata" && argc == 4) return copydata_command(std::stoull(argument(2)), argument(3));
        if (command == L"close" && argc == 3) return close_command(argument(2));
        if (command == L"minimize" && argc == 3) return minimize_command(argument(2));
        if (command == L"foreground") return foreground_command();
        if (command == L"balloon" && argc == 3) return balloon_command(milliseconds(2));
        if (command == L"hold-hotkey" && argc == 4 && argv[2][0]) return hold_hotkey_command(argv[2][0], milliseconds(3));
        if (command == L"focus-window" && argc == 3) return focus_window_command(milliseconds(2));
        if (command == L"hold-mutex" && argc == 3) return hold_mutex_command(milliseconds(2));
        if (command == L"pose-first" && argc == 3) return pose_first_command(milliseconds(2));
        if (command == L"pose-hung" && argc == 3) return pose_hung_command(milliseconds(2));
        if (command == L"run" && argc == 3) return run_command(argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "probe: %s\n", error.what());
        return 2;
    }
    return usage();
}

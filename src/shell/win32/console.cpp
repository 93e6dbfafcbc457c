// A windowed program gets no console. Output redirected by the caller (a file
// or a pipe) arrives as the standard handles and is written as UTF-8; started
// from a console window, the program writes to that console, as UTF-16 so that
// Korean text shows whatever the console's code page.

#include <windows.h>

#include <filesystem>
#include <string>

#include "selvaro/console.h"

namespace selvaro::shell {

void write_console(ConsoleStream stream, std::string_view text) {
    const DWORD which = stream == ConsoleStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN) {
        // Fails when there is no parent console, or when one is attached already.
        AttachConsole(ATTACH_PARENT_PROCESS);
        handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return;
        SetStdHandle(which, handle);
    }
    if (GetConsoleMode(handle, &mode)) {
        std::wstring wide(text.size(), L'\0');
        wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                                 wide.data(), static_cast<int>(wide.size()))));
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void log_line(std::string_view text) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::u8string name = std::filesystem::path(std::wstring(path, length)).stem().u8string();
    write_console(ConsoleStream::Error,
                  std::string(name.begin(), name.end()) + ": " + std::string(text) + "\n");
}

}  // namespace selvaro::shell

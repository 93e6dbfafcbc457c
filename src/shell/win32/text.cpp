/*
 * Converts text between UTF-8 and UTF-16 by asking the system twice, once for the length and once
 * for the characters, and words system error codes for a reader. Both conversions to UTF-8 share
 * one helper: its flags decide whether unpaired surrogates are replaced or refused, and the public
 * functions decide what a refusal becomes.
 */
#include "shell/win32/text.h"

#include "shell/win32/handles.h"

namespace selvaro::shell::win32 {

std::wstring to_utf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), length);
    return text;
}

namespace {

std::optional<std::string> convert_to_utf8(std::wstring_view utf16, DWORD flags) {
    // The system call treats a zero length as an error, so empty text is answered here and an
    // empty optional is left to mean failure.
    if (utf16.empty()) return std::string();
    const int size = static_cast<int>(utf16.size());
    const int length = WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

}  // namespace

std::string to_utf8(std::wstring_view utf16) { return convert_to_utf8(utf16, 0).value_or(std::string()); }

std::optional<std::string> to_utf8_strict(std::wstring_view utf16) {
    return convert_to_utf8(utf16, WC_ERR_INVALID_CHARS);
}

std::string system_error_text(DWORD code) {
    wchar_t* allocated = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&allocated), 0, nullptr);
    const LocalMemory<wchar_t> buffer(allocated);
    std::wstring text(buffer ? buffer.get() : L"", buffer ? length : 0);
    // System messages end in a full stop and a line break: on an English system code 5 gives
    // "Access is denied.\r\n", which becomes "Access is denied (system error 5)".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    const std::string number = "system error " + std::to_string(code);
    return text.empty() ? number : to_utf8(text) + " (" + number + ")";
}

}  // namespace selvaro::shell::win32

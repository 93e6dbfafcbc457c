#pragma once

// Text at the Win32 boundary: the shell speaks UTF-8, the system UTF-16.

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace selvaro::shell::win32 {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_utf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view utf16);
// Nothing when the text is not valid UTF-16.
std::optional<std::string> to_utf8_strict(std::wstring_view utf16);

// The system's description of an error code, with the code itself.
std::string system_error_text(DWORD code);

// Copies `text` into a fixed-size field of a system structure, cut short if it
// must be (never inside a surrogate pair) and always NUL-terminated.
template <std::size_t Size>
void copy_to_field(wchar_t (&field)[Size], std::wstring_view text) {
    std::size_t length = text.size() < Size ? text.size() : Size - 1;
    if (length < text.size() && length > 0 && IS_HIGH_SURROGATE(text[length - 1])) --length;
    text.copy(field, length);
    field[length] = L'\0';
}

}  // namespace selvaro::shell::win32

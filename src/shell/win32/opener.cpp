#include "shell/win32/opener.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>

#include "shell/win32/text.h"

namespace selvaro::shell::win32 {
namespace {

// "scheme:" with a scheme of two or more characters: never a drive letter, a
// relative path or a bare program name, which the system would run.
bool has_scheme(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

Status shell_open(const std::string& what) {
    const std::wstring target = to_utf16(what);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_FLAG_NO_UI;  // a failure is reported to the caller, never in a dialog
    request.lpVerb = L"open";
    request.lpFile = target.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&request)) return fail("cannot open " + what + ": " + system_error_text(GetLastError()));
    return {};
}

}  // namespace

Status open_with_default_handler(const std::string& url) {
    if (!has_scheme(url)) return fail("not an address with a scheme: " + url);
    return shell_open(url);
}

Status open_folder(const std::string& folder) {
    const DWORD attributes = GetFileAttributesW(to_utf16(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail("not a folder: " + folder);
    return shell_open(folder);
}

}  // namespace selvaro::shell::win32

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

}  // namespace

Status open_with_default_handler(const std::string& url) {
    if (!has_scheme(url)) return fail("not an address with a scheme: " + url);
    const std::wstring address = to_utf16(url);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_FLAG_NO_UI;  // a failure is reported to the caller, never in a dialog
    request.lpVerb = L"open";
    request.lpFile = address.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&request)) return fail("cannot open " + url + ": " + system_error_text(GetLastError()));
    return {};
}

}  // namespace selvaro::shell::win32

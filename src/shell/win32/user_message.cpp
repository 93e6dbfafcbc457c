#include "shell/win32/user_message.h"

#include "shell/user_message.h"
#include "shell/win32/text.h"

namespace selvaro::shell::win32 {

void show_user_message(std::string_view text, UINT icon) {
    MessageBoxW(nullptr, to_utf16(text).c_str(), to_utf16(UserMessageTitle).c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace selvaro::shell::win32

namespace selvaro::shell {

void show_fatal_failure(const Identity&, std::string_view message) {
    win32::show_user_message(fatal_failure_text(message), MB_ICONERROR);
}

}  // namespace selvaro::shell

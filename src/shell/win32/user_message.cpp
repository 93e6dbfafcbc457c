// A windowed program has no console: a message box is where its user reads
// what ended its start.

#include <windows.h>

#include "selvaro/user_message.h"
#include "shell/win32/text.h"

namespace selvaro::shell {

void show_user_message(const AppConfig& config, UserMessageKind kind, std::string_view text) {
    const UINT icon = kind == UserMessageKind::Failure ? MB_ICONERROR : MB_ICONWARNING;
    MessageBoxW(nullptr, win32::to_utf16(text).c_str(), win32::to_utf16(config.texts.message_title).c_str(),
                MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace selvaro::shell

#pragma once

// What the program says to its user when a start ends before any window of
// its own can: besides standard error, which a program started from a menu
// or at log-in has nobody reading, also on screen, in the program's words.

#include <string>
#include <string_view>

#include "selvaro/context.h"

namespace selvaro::shell {

enum class UserMessageKind {
    Failure,  // the start failed: the program is gone
    Warning,  // this copy ends, and the user can try again
};

// A failed start on screen: the program's sentence for it, then the exact message.
inline std::string failed_start_text(const UserTexts& texts, std::string_view message) {
    return texts.failed_start + "\n" + std::string(message);
}

// Shows `text` under the program's message title. Windows: a message box,
// returning once the user dismissed it. Linux: a desktop notice when the
// notification service is there, made without the toolkit (it may be what
// failed); a failure's stays until the user has seen it. Whatever is missing
// is passed over: standard error already has the message.
void show_user_message(const AppConfig& config, UserMessageKind kind, std::string_view text);

}  // namespace selvaro::shell

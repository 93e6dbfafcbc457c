#pragma once

// What the program says to its user when a start ends before any window of
// its own can: besides standard error, which a program started from a menu
// or at log-in has nobody reading, also on screen.

#include <string>
#include <string_view>

#include "shell/context.h"

namespace selvaro::shell {

// The title those messages carry on screen.
inline constexpr std::string_view UserMessageTitle = "AI Selvaro";

// A start that failed: a sentence for the user, then the exact message.
inline std::string fatal_failure_text(std::string_view message) {
    return "AI Selvaro를 시작하지 못했습니다.\n" + std::string(message);
}

// Shows fatal_failure_text on screen. Windows: a message box, returning once
// the user dismissed it. Linux: a desktop notice when the notification service
// is there, without the toolkit (it may be what failed). Whatever is missing
// is passed over: standard error already has the message.
void show_fatal_failure(const Identity& identity, std::string_view message);

}  // namespace selvaro::shell

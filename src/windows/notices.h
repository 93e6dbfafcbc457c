#pragma once

#include "shell/shell.h"

namespace selvaro {

// The two desktop notices of the program; both drop any failure.
void notify_running_in_background(const shell::ShellHandle& shell);
void send_test_notification(const shell::ShellHandle& shell);

}  // namespace selvaro

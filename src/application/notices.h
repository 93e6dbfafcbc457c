#pragma once

#include <vector>

#include "selvaro/accelerator.h"
#include "selvaro/download_name.h"
#include "selvaro/shell.h"

namespace selvaro {

// The desktop notices of the program; all drop any failure.
void notify_running_in_background(const shell::ShellHandle& shell);
void send_test_notification(const shell::ShellHandle& shell);
// The desktop lets some system-wide shortcuts act less than asked: says which,
// and where the user can set them.
// A download ended: where the file went, or why it did not come.
void notify_download_ended(const shell::ShellHandle& shell, const shell::DownloadEnd& end);

void notify_shortcuts_limited(const shell::ShellHandle& shell, shell::ShortcutLimit::Kind kind,
                              const std::vector<shell::ShortcutBinding>& shortcuts);

}  // namespace selvaro

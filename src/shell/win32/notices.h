#pragma once

// Desktop notices, shown as the balloon of the program's tray icon. Current
// Windows turns such a balloon into a notification of the program, grouped
// under the application identifier the process has set for itself.

#include <windows.h>
#include <shellapi.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "selvaro/shell.h"
#include "shell/win32/tray.h"

namespace selvaro::shell::win32 {

// Hands notices to the notification area from a worker thread of its own,
// started on first use, so the event loop never waits for the shell.
class NoticeDisplay {
public:
    NoticeDisplay() = default;
    // Notices not handed on yet are dropped; the one being handed on is finished.
    ~NoticeDisplay();
    NoticeDisplay(const NoticeDisplay&) = delete;
    NoticeDisplay& operator=(const NoticeDisplay&) = delete;

    // Queues the notice, silent and without an icon of its own, as a balloon
    // of the tray icon at `anchor`. Fails only when there is no tray icon.
    Status show(const std::weak_ptr<const TrayAnchor>& anchor, const Notice& notice);

private:
    void work();

    std::mutex mutex_;  // guards pending_ and stopping_
    std::condition_variable wake_;
    std::deque<NOTIFYICONDATAW> pending_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace selvaro::shell::win32

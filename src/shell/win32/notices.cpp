#include "shell/win32/notices.h"

#include <system_error>

#include "shell/win32/text.h"

namespace selvaro::shell::win32 {

NoticeDisplay::~NoticeDisplay() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

Status NoticeDisplay::show(const std::weak_ptr<const TrayAnchor>& anchor, const Notice& notice) {
    const auto icon = anchor.lock();
    if (!icon) return fail("notices are shown on the tray icon, and there is none");

    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = icon->window;
    data.uID = icon->icon_id;
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_NONE | NIIF_NOSOUND;
    copy_to_field(data.szInfoTitle, to_utf16(notice.title));
    copy_to_field(data.szInfo, to_utf16(notice.body));

    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread([this] { work(); });
        } catch (const std::system_error& error) {
            return fail(std::string("cannot start the notice thread: ") + error.what());
        }
    }
    pending_.push_back(data);
    wake_.notify_one();
    return {};
}

void NoticeDisplay::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        NOTIFYICONDATAW data = pending_.front();
        pending_.pop_front();
        lock.unlock();
        // The answer is of no use: a notice that cannot be shown is dropped.
        Shell_NotifyIconW(NIM_MODIFY, &data);
        lock.lock();
    }
}

}  // namespace selvaro::shell::win32

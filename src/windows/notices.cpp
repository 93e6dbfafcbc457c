/*
 * Sends fixed Korean texts as desktop notices, both through one helper that fills in a request
 * obtained from the shell and shows it.
 */
#include "windows/notices.h"

namespace selvaro {
namespace {

void show_notice(const shell::ShellHandle& shell, const char* title, const char* body) {
    const auto notifications = shell.notifications();
    auto notice = notifications.request();
    // Only title and body are replaced; anything else in the notice stays as request() returned
    // it.
    notice.title = title;
    notice.body = body;
    (void)notifications.show(notice);
}

}  // namespace

void notify_running_in_background(const shell::ShellHandle& shell) {
    show_notice(shell, "AI Selvaro가 계속 실행 중입니다",
                "창은 닫혔지만 알림 영역(시계 옆)에서 계속 동작합니다. 다시 열려면 트레이의 \"셀\" 아이콘을 "
                "클릭하거나 Ctrl+Shift+A를 누르세요.");
}

void send_test_notification(const shell::ShellHandle& shell) {
    show_notice(shell, "알림이 정상 동작합니다",
                "법령 개정 알림은 매일 오전 9시에 자동으로 전송됩니다. 이 메시지가 보이면 알림 권한이 "
                "정상입니다.");
}

}  // namespace selvaro

/*
 * Words the program's desktop notices and sends them through one helper. The public functions
 * differ only in how they choose the text: fixed, by how a download ended, or by which limit the
 * desktop puts on the shortcuts. The result of showing a notice is dropped, so callers go on as if
 * it had appeared.
 */
#include "notices.h"

#include <string>

namespace selvaro {
namespace {

void show_notice(const shell::ShellHandle& shell, const std::string& title, const std::string& body,
                 const std::string& folder_to_open = {}) {
    const auto notifications = shell.notifications();
    auto notice = notifications.request();
    notice.title = title;
    notice.body = body;
    notice.folder_to_open = folder_to_open;
    (void)notifications.show(notice);
}

}  // namespace

// The text names Ctrl+Shift+A literally, so it has to change together with ShowMainShortcut.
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

void notify_download_ended(const shell::ShellHandle& shell, const shell::DownloadEnd& end) {
    using Failure = shell::DownloadEnd::Failure;
    // No failure value means the download succeeded; only then is the folder passed on with the
    // notice.
    if (!end.failure) {
        show_notice(shell, "다운로드가 완료되었습니다",
                    "\"" + end.name + "\" 파일을 다운로드 폴더(" + end.folder + ")에 저장했습니다.", end.folder);
        return;
    }
    std::string why;
    // There is no default branch: a new failure kind needs its own sentence here, or the notice
    // gives no reason.
    switch (*end.failure) {
        case Failure::Network: why = "네트워크 연결이 끊어졌거나 서버가 응답하지 않았습니다."; break;
        case Failure::Cancelled: why = "다운로드가 취소되었습니다."; break;
        case Failure::Disk: why = "다운로드 폴더(" + end.folder + ")에 파일을 저장할 수 없습니다."; break;
    }
    show_notice(shell, "다운로드하지 못했습니다",
                "\"" + end.name + "\" 파일을 받지 못했습니다. " + why + " 받다 만 파일은 남기지 않았습니다.");
}

void notify_shortcuts_limited(const shell::ShellHandle& shell, shell::ShortcutLimit::Kind kind,
                              const std::vector<shell::ShortcutBinding>& shortcuts) {
    // The separator goes in front of every entry but the first: bindings described as X and Y
    // become "X (Control+Shift+A), Y (Control+Shift+Q)".
    std::string named;
    for (const auto& shortcut : shortcuts)
        named += (named.empty() ? "" : ", ") + shortcut.description + " (" + shell::describe(shortcut.keys) + ")";
    // This kind is handled apart because the user can still assign keys in the desktop's settings;
    // the text below instead offers commands to bind.
    if (kind == shell::ShortcutLimit::Kind::NotBound) {
        show_notice(shell, "일부 단축키가 설정되지 않았습니다",
                    "다음 단축키는 지금 동작하지 않습니다: " + named +
                        ". 데스크톱의 시스템 설정에서 키보드 단축키(전역 단축키)의 AI Selvaro 항목에 키를 지정할 "
                        "수 있습니다.");
        return;
    }
    // Every kind other than PortalSessionLost that gets here is explained as a Wayland desktop
    // without global shortcuts.
    const std::string why = kind == shell::ShortcutLimit::Kind::PortalSessionLost
                                ? "데스크톱이 AI Selvaro의 전역 단축키 연결을 끊고 다시 연결해 주지 않아 "
                                : "이 Wayland 데스크톱은 전역 단축키를 제공하지 않아 ";
    show_notice(shell, "단축키는 X11 프로그램 안에서만 동작합니다",
                why + named +
                    " 단축키는 X11 프로그램의 창에 포커스가 있을 때만 동작합니다. 데스크톱의 키보드 설정에서 "
                    "사용자 지정 단축키로 \"ai-selvaro --show\"(창 열기) 또는 \"ai-selvaro --quick\"(빠른 "
                    "질문) 명령을 지정하면 어디서나 쓸 수 있습니다.");
}

}  // namespace selvaro

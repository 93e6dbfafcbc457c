"""What several test files expect of the program: its identifier, window
titles and sizes, addresses, exit status, fixed texts, and the notices it
sends of its own."""

IDENTIFIER = "kr.norvale.quorvin"
APP_NAME = "AI Selvaro"
MAIN_TITLE = "AI Selvaro"
QUICK_TITLE = "빠른 질문 — AI Selvaro"
# The main window's inner size at a first start, where the screen has room for it.
INNER_SIZE = (1280, 800)
QUICK_PATH = "/quick"
QUICK_SIZE = (480, 160)

OWN_ORIGIN = "selvaro://localhost/"
ERROR_PAGE = OWN_ORIGIN + "error.html"

# How the program ends when it cannot start.
FATAL_STATUS = 101
FAILURE_SENTENCE = "AI Selvaro를 시작하지 못했습니다."

BACKGROUND_SUMMARY = "AI Selvaro가 계속 실행 중입니다"
BACKGROUND_BODY = ("창은 닫혔지만 알림 영역(시계 옆)에서 계속 동작합니다. 다시 열려면 트레이의 \"셀\" 아이콘을 "
                   "클릭하거나 Ctrl+Shift+A를 누르세요.")
# The tray menu's entry that ends the program.
QUIT = "종료"

# Hints that would give a notice an image or a sound of its own.
IMAGE_AND_SOUND_HINTS = ("image-data", "image_data", "image-path", "image_path", "icon_data",
                         "sound-file", "sound-name")


def assert_plain_program_notice(test, notice, summary, body, program_pid):
    """A notice of the program's own: fixed texts, its identity, silent, without icon, image or actions."""
    test.assertEqual(notice["summary"], summary)
    test.assertEqual(notice["body"], body)
    test.assertEqual(notice["app_name"], APP_NAME)
    test.assertEqual(notice["sender_pid"], program_pid, "the notice was not sent by the program")
    test.assertEqual(notice["hints"].get("desktop-entry"), IDENTIFIER)
    test.assertEqual(notice["hint_types"].get("desktop-entry"), "s")
    test.assertIs(notice["hints"].get("suppress-sound"), True)
    test.assertEqual(notice["hint_types"].get("suppress-sound"), "b")
    test.assertEqual(notice["app_icon"], "")
    test.assertEqual([h for h in IMAGE_AND_SOUND_HINTS if h in notice["hints"]], [])
    test.assertEqual(notice["actions"], [])
    test.assertEqual(notice["replaces_id"], 0)
    test.assertEqual(notice["expire_timeout"], -1, "the notice should keep the server's default duration")


def assert_failure_shown(test, session, pid, stderr, message):
    """The one notice of the failed start, sent before the program ended: the
    sentence, then the line of stderr that holds `message`."""
    lines = [line for line in stderr.splitlines() if message in line]
    test.assertEqual(len(lines), 1, f"one line with {message!r} expected on stderr:\n{stderr}")
    notices = session.notifications()
    test.assertEqual(len(notices), 1, notices)
    notice = notices[0]
    test.assertEqual((notice["app_name"], notice["summary"], notice["body"]),
                     (APP_NAME, APP_NAME, f"{FAILURE_SENTENCE}\n{lines[0]}"))
    test.assertEqual(notice["sender_pid"], pid, "the notice was not sent by the program")
    test.assertEqual(notice["hints"].get("desktop-entry"), IDENTIFIER)
    test.assertEqual((notice["hints"].get("urgency"), notice["hint_types"].get("urgency")), (2, "y"),
                     "a failed start is a critical notice: it stays until seen")

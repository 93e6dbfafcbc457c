#!/usr/bin/python3
"""ai-selvaro.exe under Wine, driven and observed from outside.

Input comes from xdotool on the virtual display (keys, clicks on the tray
icon and its menu); the probe (probe.cpp), a second program in the same
Windows session, reads window state, plays other programs and sends messages.
Each test starts a fresh copy of the program and ends it.

    test_wine.py [TestClass ...]

$SELVARO_EXE, $SELVARO_PROBE and $SELVARO_WINE_DIR name the program, the
probe and the directory of the Wine prefix (see wine_harness.py).
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
from wine_harness import SCREEN, WineSession, prefix_dir, wine_dir  # noqa: E402

EXE = os.environ.get("SELVARO_EXE", "")
MAIN = "AI Selvaro"
QUICK = "빠른 질문 — AI Selvaro"
FAILURE_SENTENCE = "AI Selvaro를 시작하지 못했습니다."
# What each window shows where its page would be: Wine has no system web view.
RUNTIME_MISSING = ("이 창을 표시하려면 Microsoft Edge WebView2 런타임이 필요합니다.\n"
                   "런타임을 설치한 뒤 프로그램을 다시 시작하세요.")
BACKGROUND_NOTICE_BODY = ("창은 닫혔지만 알림 영역(시계 옆)에서 계속 동작합니다. 다시 열려면 트레이의 \"셀\" 아이콘을 "
                          "클릭하거나 Ctrl+Shift+A를 누르세요.")
TEST_NOTICE_BODY = "법령 개정 알림은 매일 오전 9시에 자동으로 전송됩니다. 이 메시지가 보이면 알림 권한이 정상입니다."
NAVY = (0x1E, 0x3A, 0x5F)
TRAY_WINDOW = "Wine System Tray"
# The program counts the first burst of moves of a new window as its own placement, once it has settled (1 s).
PLACEMENT_SETTLES_S = 2.0

WS_POPUP = 0x80000000
WS_VISIBLE = 0x10000000
WS_CLIPSIBLINGS = 0x04000000
WS_CAPTION = 0x00C00000
WS_THICKFRAME = 0x00040000
WS_MAXIMIZEBOX = 0x00010000
WS_EX_TOPMOST = 0x8
WS_EX_TOOLWINDOW = 0x80
HIDDEN_WINDOW_EX_STYLE = 0x080800A0
# A second copy whose first copy does not take its hand-over ends with this status.
UNANSWERED_STATUS = 3

# Wine waits this long before it shows a balloon, and shows it for at least 10 s.
BALLOON_WAIT_MS = 6000

IDENTIFIER = "kr.norvale.quorvin"


def state_file():
    """Where the program keeps its windows' places: %LOCALAPPDATA%\\<identifier>\\windows.json in the prefix."""
    users = [d for d in (prefix_dir() / "drive_c" / "users").iterdir() if d.name.lower() != "public"]
    if len(users) != 1:
        raise RuntimeError(f"not one user in the Wine prefix: {users}")
    return users[0] / "AppData" / "Local" / IDENTIFIER / "windows.json"


def write_remembered(windows):
    state_file().parent.mkdir(parents=True, exist_ok=True)
    state_file().write_text(json.dumps({"kind": "selvaro-window-memory", "version": 1, "windows": windows}))


def frame_size(state):
    """How much wider and taller the window's frame is than its content."""
    left, top, right, bottom = state["rect"]
    return right - left - state["client"][0], bottom - top - state["client"][1]


def wait_for(check, seconds, what):
    """Polls `check` until it returns something true; returns that."""
    deadline = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.25)


class WineTestCase(unittest.TestCase):
    session = None
    screen = SCREEN

    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(cls.screen)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        # Every test starts as on a first run: no window remembers where it was.
        state_file().unlink(missing_ok=True)

    # -- the program ------------------------------------------------------------

    def start_program(self, *arguments, cwd=None):
        """A first copy with its main window up and its tray icon shown; ended after the test."""
        program = self.session.start(EXE, *arguments, cwd=cwd, seconds=180)
        self.addCleanup(self.stop_program, program)
        self.wait_window(MAIN, visible=True)
        wait_for(self.tray_icon_position, 20, "the tray icon")
        return program

    def stop_program(self, program):
        program.stop()
        wait_for(lambda: not self.probe("windows")["titles"], 20, "the program's windows to go")
        # The notification area notices the icon of an ended program after a moment.
        wait_for(lambda: not self.visible_tray(), 20, "the tray icon to go")

    def probe(self, *arguments):
        return self.session.probe(*arguments)

    def window(self, title):
        return self.probe("window", title)

    def wait_window(self, title, **expected):
        def matches():
            state = self.window(title)
            if state["found"] and all(state.get(key) == value for key, value in expected.items()):
                return state
            return None
        return wait_for(matches, 30, f"window {title!r} with {expected}")

    def wait_gone(self, title):
        wait_for(lambda: not self.window(title)["found"], 30, f"window {title!r} to go")

    def message_box(self, title):
        """The message box with this title ({"text": ..., "pid": ...}), or None."""
        box = self.probe("message-box", title)
        return box if box["found"] else None

    def titles(self):
        return sorted(self.probe("windows")["titles"])

    def background_program(self, *arguments):
        """The probe running in the background, after its first line."""
        process = self.session.start(os.environ["SELVARO_PROBE"], *arguments, seconds=120)
        self.addCleanup(process.stop)
        return process, process.read_line(30)

    def focus_other_program(self):
        """A window of another program in the foreground, as when the user works elsewhere."""
        process, shown = self.background_program("focus-window", "100000")
        self.assertTrue(shown["shown"])
        wait_for(lambda: self.probe("foreground").get("title") == "selvaro-probe-focus", 20,
                 "the other program's window in front")
        return process

    def keys(self, combination):
        self.session.x("xdotool", "key", "--delay", "60", combination)

    # -- tray and notices ---------------------------------------------------------

    def visible_windows(self, name_pattern):
        """The X windows shown with a title matching the pattern."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_pattern],
                               env=self.session.env, capture_output=True, text=True, timeout=30)
        return found.stdout.split()

    def visible_tray(self):
        return self.visible_windows(f"^{TRAY_WINDOW}$")

    def tray_icon_position(self):
        """The middle of the navy icon in Wine's tray window, from what is on the screen."""
        windows = self.visible_tray()
        if not windows:
            return None
        geometry = dict(line.split("=", 1) for line in
                        self.session.x("xdotool", "getwindowgeometry", "--shell", windows[0]).split())
        left, top = int(geometry["X"]), int(geometry["Y"])
        width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        with tempfile.TemporaryDirectory() as scratch:
            screen = Image.open(self.session.screenshot(Path(scratch) / "screen.png")).convert("RGB")
        area = screen.crop((left, top, left + width, top + height))
        navy = [(x, y) for x in range(area.width) for y in range(area.height) if area.getpixel((x, y)) == NAVY]
        if len(navy) < 20:
            return None
        return (left + sum(x for x, _ in navy) // len(navy), top + sum(y for _, y in navy) // len(navy))

    def click_tray_icon(self, button):
        x, y = wait_for(self.tray_icon_position, 20, "the tray icon")
        self.session.x("xdotool", "mousemove", x, y, "click", button)

    def open_tray_menu(self):
        self.click_tray_icon(3)
        return wait_for(lambda: self.probe("menu") if self.probe("menu")["found"] else None, 20, "the tray menu")

    def choose_menu_item(self, menu, index):
        """Clicks item `index` of the three equal rows of the menu."""
        left, top, right, bottom = menu["rect"]
        x = (left + right) // 2
        y = top + (bottom - top) * (2 * index + 1) // 6
        self.session.x("xdotool", "mousemove", x, y, "click", "1")

    def balloon_text(self, milliseconds=BALLOON_WAIT_MS):
        answer = self.probe("balloon", str(milliseconds))
        return answer["text"] if answer["found"] else None

    def wait_no_balloon(self):
        wait_for(lambda: self.balloon_text(0) is None, 40, "the balloon to go")

    def assert_centred(self, state):
        left, top, right, bottom = state["rect"]
        self.assertLessEqual(abs((left + right) / 2 - SCREEN[0] / 2), 1, state)
        self.assertLessEqual(abs((top + bottom) / 2 - SCREEN[1] / 2), 1, state)


class StartAndHandOver(WineTestCase):
    def test_main_window_at_start(self):
        program = self.start_program()
        main = self.wait_window(MAIN, visible=True, foreground=True)
        self.assertEqual(main["client"], [1280, 800])
        self.assert_centred(main)
        self.assertEqual(main["style"] & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX),
                         WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX)
        self.assertEqual(main["ex_style"] & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), 0)
        self.assertEqual(self.titles(), [MAIN])

        # Made smaller than its minimum, it stops at 1024 x 700 inside its frame.
        frame_width = (main["rect"][2] - main["rect"][0]) - main["client"][0]
        frame_height = (main["rect"][3] - main["rect"][1]) - main["client"][1]
        resized = self.probe("resize", MAIN, "600", "400")
        self.assertEqual(resized["client"], [1024, 700])
        resized = self.probe("resize", MAIN, str(1100 + frame_width), str(720 + frame_height))
        self.assertEqual(resized["client"], [1100, 720])

        guard = self.probe("guard")
        self.assertTrue(guard["found"])
        self.assertEqual(guard["pid"], main["pid"])
        # The system adds WS_CLIPSIBLINGS to every top-level window.
        self.assertEqual(guard["style"] & ~WS_CLIPSIBLINGS, WS_POPUP | WS_VISIBLE)
        self.assertEqual(guard["ex_style"], HIDDEN_WINDOW_EX_STYLE)
        self.assertTrue(program.running())

    def test_without_a_web_view_runtime_each_window_says_so(self):
        program = self.start_program()
        self.assertEqual(self.probe("content", MAIN), {"found": True, "text": RUNTIME_MISSING})
        self.keys("ctrl+shift+q")
        self.wait_window(QUICK, visible=True, foreground=True)
        self.assertEqual(self.probe("content", QUICK), {"found": True, "text": RUNTIME_MISSING})
        self.session.screenshot(wine_dir() / "screenshot-no-runtime.png")
        # The program goes on as usual: hidden in the tray and brought back.
        self.probe("close", MAIN)
        self.wait_window(MAIN, visible=False)
        self.keys("ctrl+shift+a")
        self.wait_window(MAIN, visible=True, foreground=True)
        self.assertTrue(program.running())

    def test_a_second_copy_hands_over_and_ends(self):
        program = self.start_program()
        first_pid = self.window(MAIN)["pid"]
        self.keys("ctrl+shift+q")
        self.wait_window(QUICK, visible=True)
        self.assertTrue(self.probe("close", MAIN)["found"])
        self.wait_window(MAIN, visible=False)

        workplace = wine_dir() / "작업 폴더"
        workplace.mkdir(exist_ok=True)
        status, stdout, stderr = self.session.run(EXE, "질문 하나", "a|b", cwd=workplace, seconds=30)
        self.assertEqual((status, stdout, stderr), (0, "", ""))

        # The first copy's main window is back, in front; its quick window is closed.
        main = self.wait_window(MAIN, visible=True, iconic=False, foreground=True)
        self.assertEqual(main["pid"], first_pid)
        self.wait_gone(QUICK)
        self.assertEqual(self.titles(), [MAIN])
        self.assertTrue(program.running())

    def test_the_hand_over_message_as_a_second_copy_sends_it(self):
        posing, answer = self.background_program("pose-first", "30000")
        self.assertTrue(answer["posing"])
        workplace = wine_dir() / "작업 폴더"
        workplace.mkdir(exist_ok=True)
        arguments = ["질문 하나", "a|b", "--여러 단어"]
        status, stdout, stderr = self.session.run(EXE, *arguments, cwd=workplace, seconds=30)
        self.assertEqual((status, stdout, stderr), (0, "", ""))

        received = posing.read_line(30)
        self.assertTrue(received["received"])
        self.assertEqual((received["wparam"], received["tag"]), (0, 1542))
        data = bytes.fromhex(received["data"])
        self.assertEqual(received["size"], len(data))
        self.assertTrue(data.endswith(b"\0"))
        self.assertEqual(data.count(b"\0"), 1)
        directory, program_path, *rest = data[:-1].decode("utf-8").split("|")
        # Wine shows the program the Unix directory on its drive Z:.
        self.assertEqual(directory, "Z:" + str(workplace).replace("/", "\\"))
        self.assertTrue(program_path.lower().endswith("ai-selvaro.exe"), program_path)
        self.assertEqual(rest, ["질문 하나", "a", "b", "--여러 단어"])
        self.assertEqual(self.titles(), [])

    def test_a_first_copy_that_does_not_answer_is_given_up_on_with_a_message_box(self):
        posing, answer = self.background_program("pose-hung", "120000")
        self.assertTrue(answer["posing"])
        second = self.session.start(EXE, seconds=60)
        box = wait_for(lambda: self.visible_windows(f"^{MAIN}$"), 30, "the message box")
        self.assertTrue(second.running(), "the second copy ended before its message box was dismissed")
        self.session.x("xdotool", "windowfocus", box[0], "sleep", "0.3", "key", "Return")
        status, stdout, stderr = second.finish(30)
        self.assertEqual(status, UNANSWERED_STATUS, stderr)
        self.assertIn("the running copy of AI Selvaro does not answer", stderr)
        self.assertEqual(self.visible_windows(f"^{MAIN}$"), [])

    def test_other_messages_are_answered_and_change_nothing(self):
        self.start_program()
        self.probe("close", MAIN)
        self.wait_window(MAIN, visible=False)

        answer = self.probe("copydata", "1541", "2f7c782f00")
        self.assertEqual(answer, {"found": True, "result": 1})
        time.sleep(1.5)
        self.assertFalse(self.window(MAIN)["visible"])

        # A hand-over of bytes that are not UTF-8 and have no end mark still counts.
        answer = self.probe("copydata", "1542", "fffe7c78")
        self.assertEqual(answer, {"found": True, "result": 1})
        self.wait_window(MAIN, visible=True, foreground=True)

    def test_a_mutex_without_a_window_makes_an_ordinary_copy(self):
        holder, answer = self.background_program("hold-mutex", "60000")
        self.assertTrue(answer["holding"])
        self.start_program()
        self.assertFalse(self.probe("guard")["found"])


class SmallScreen(WineTestCase):
    screen = (1000, 650)

    def test_the_window_and_its_minimum_size_fit_the_work_area(self):
        self.start_program()
        area_left, area_top, area_right, area_bottom = self.probe("work-area")["rect"]
        self.assertLessEqual((area_right - area_left, area_bottom - area_top), self.screen)

        def assert_inside(state):
            left, top, right, bottom = state["rect"]
            self.assertTrue(area_left <= left and area_top <= top and right <= area_right and bottom <= area_bottom,
                            f"{state} outside the work area {(area_left, area_top, area_right, area_bottom)}")

        main = self.wait_window(MAIN, visible=True)
        assert_inside(main)
        # Cut down only as far as the screen asks: the frame fills the work area's height.
        self.assertEqual(main["rect"][3] - main["rect"][1], area_bottom - area_top, main)
        # Its minimum size too fits: made as small as it goes, it is still inside.
        assert_inside(self.probe("resize", MAIN, "600", "400"))


class Shortcuts(WineTestCase):
    def test_a_hot_key_held_by_another_program_stops_start_up_with_a_message_box(self):
        for key in "AQ":
            with self.subTest(key=key):
                holder, answer = self.background_program("hold-hotkey", key, "60000")
                self.assertTrue(answer["registered"])
                program = self.session.start(EXE, seconds=60)
                box = wait_for(lambda: self.message_box(MAIN), 30, "the message box")
                self.assertTrue(program.running(), "the program ended before its message box was dismissed")
                # Nothing else of the program appears.
                self.assertEqual(self.titles(), [])
                self.assertEqual(self.visible_tray(), [])
                # Dismissed once it is on the display, like any box a user answers.
                shown = wait_for(lambda: self.visible_windows(f"^{MAIN}$"), 30, "the message box on screen")
                self.session.x("xdotool", "windowfocus", shown[0], "sleep", "0.3", "key", "Return")
                status, stdout, stderr = program.finish(30)
                self.assertEqual(status, 101, stderr)
                message = f"HotKey already registered: Control+Shift+{key}"
                lines = [line for line in stderr.splitlines() if message in line]
                self.assertEqual(len(lines), 1, stderr)
                self.assertEqual(box["text"].replace("\r\n", "\n"), f"{FAILURE_SENTENCE}\n{lines[0]}")
                self.assertIsNone(self.message_box(MAIN))
                holder.stop()

    def test_ctrl_shift_q_creates_the_quick_window_and_brings_it_back(self):
        self.start_program()
        self.focus_other_program()
        self.keys("ctrl+shift+q")
        quick = self.wait_window(QUICK, visible=True, foreground=True)
        self.assertEqual(quick["client"], [480, 160])
        self.assert_centred(quick)
        self.assertTrue(quick["style"] & WS_POPUP)
        self.assertEqual(quick["style"] & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX), 0)
        self.assertEqual(quick["ex_style"] & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), WS_EX_TOPMOST | WS_EX_TOOLWINDOW)
        # The main window stays as it was.
        self.assertTrue(self.window(MAIN)["visible"])

        # Another program takes the focus; the shortcut brings the same window back.
        self.session.x("xdotool", "mousemove", "120", "760", "click", "1")
        wait_for(lambda: self.probe("foreground").get("title") == "selvaro-probe-focus", 20,
                 "the other program's window in front")
        self.keys("ctrl+shift+q")
        self.wait_window(QUICK, visible=True, foreground=True)
        self.assertEqual(self.titles(), sorted([MAIN, QUICK]))

        # Closed, it is gone; the next press makes a new one.
        self.probe("close", QUICK)
        self.wait_gone(QUICK)
        self.assertTrue(self.window(MAIN)["visible"])
        self.focus_other_program()
        self.keys("ctrl+shift+q")
        self.wait_window(QUICK, visible=True, foreground=True)

    def test_ctrl_shift_a_brings_the_main_window_back(self):
        self.start_program()
        self.probe("close", MAIN)
        self.wait_window(MAIN, visible=False)
        self.focus_other_program()
        self.keys("ctrl+shift+a")
        self.wait_window(MAIN, visible=True, iconic=False, foreground=True)

        self.probe("minimize", MAIN)
        self.wait_window(MAIN, iconic=True)
        self.focus_other_program()
        self.keys("ctrl+shift+a")
        main = self.wait_window(MAIN, visible=True, iconic=False, foreground=True)
        self.assertEqual(main["client"], [1280, 800])
        self.assertNotIn(QUICK, self.titles())


class Typing(WineTestCase):
    def test_keys_typed_before_the_page_takes_the_focus_are_held_and_then_typed(self):
        # A new window holds what is typed until its page has the keyboard
        # focus. Wine has no web view to take it, so the window types what it
        # held at the hold's bound: Alt+F4, typed at once, closes it then.
        self.start_program()
        self.keys("ctrl+shift+q")
        self.wait_window(QUICK, visible=True, foreground=True)
        self.keys("alt+F4")
        self.assertTrue(self.window(QUICK)["found"], "the keys went to the window before its page had the focus")
        self.wait_gone(QUICK)
        self.assertTrue(self.window(MAIN)["visible"])


class TrayAndNotices(WineTestCase):
    def test_closing_main_hides_it_and_announces_it_once(self):
        program = self.start_program()
        self.probe("close", MAIN)
        self.wait_window(MAIN, visible=False)
        self.assertEqual(self.balloon_text(), BACKGROUND_NOTICE_BODY)
        self.session.screenshot(wine_dir() / "screenshot-notice.png")
        self.wait_no_balloon()

        # A left click on the tray icon shows it again; a second close is silent.
        self.click_tray_icon(1)
        self.wait_window(MAIN, visible=True, foreground=True)
        self.probe("close", MAIN)
        self.wait_window(MAIN, visible=False)
        self.assertIsNone(self.balloon_text())
        self.assertTrue(program.running())

    def test_tray_menu_shows_notifies_and_quits(self):
        program = self.start_program()
        self.keys("ctrl+shift+q")
        self.wait_window(QUICK, visible=True)
        menu = self.open_tray_menu()
        screenshot = self.session.screenshot(wine_dir() / "screenshot.png")
        print(f"screenshot: {screenshot}", file=sys.stderr)
        self.choose_menu_item(menu, 1)  # "notify_test"
        self.assertEqual(self.balloon_text(), TEST_NOTICE_BODY)
        self.assertTrue(program.running())

        self.probe("close", MAIN)
        self.wait_window(MAIN, visible=False)
        self.choose_menu_item(self.open_tray_menu(), 0)  # "show"
        self.wait_window(MAIN, visible=True, foreground=True)

        self.choose_menu_item(self.open_tray_menu(), 2)  # "quit"
        status, stdout, stderr = program.finish(30)
        self.assertEqual((status, stderr), (0, ""))
        self.assertEqual(self.titles(), [])
        wait_for(lambda: not self.visible_tray(), 20, "the tray icon to go")


class RememberedPlaces(WineTestCase):
    def quit_through_tray(self, program):
        # Wine's notification area is a window like any other: one maximised
        # over it would hide it, where the taskbar on Windows stays in view.
        self.assertTrue(self.probe("topmost", TRAY_WINDOW)["found"])
        self.choose_menu_item(self.open_tray_menu(), 2)  # "quit"
        status, stdout, stderr = program.finish(30)
        self.assertEqual((status, stderr), (0, ""))

    def remembered_main(self):
        return json.loads(state_file().read_text())["windows"]["main"]

    def test_a_restart_brings_the_main_window_back_at_its_size_and_place(self):
        program = self.start_program()
        # The moves of the window taking its first place are its own, not the user's: they settle
        # within a second, and a move the user makes after that is kept at once.
        time.sleep(PLACEMENT_SETTLES_S)
        frame_width, frame_height = frame_size(self.window(MAIN))
        self.probe("resize", MAIN, str(1100 + frame_width), str(720 + frame_height))
        moved = self.probe("move", MAIN, "150", "90")
        self.assertEqual((moved["rect"][:2], moved["client"]), ([150, 90], [1100, 720]))
        place = {"x": 150, "y": 90, "width": 1100, "height": 720}

        # Kept once the move is over, and again at the end.
        wait_for(lambda: state_file().exists() and self.remembered_main().get("place") == place, 20,
                 "the place to be kept")
        state_file().unlink()
        self.quit_through_tray(program)
        self.assertEqual(self.remembered_main(), {"place": place, "maximized": False})

        self.start_program()
        main = self.wait_window(MAIN, visible=True, foreground=True)
        self.assertEqual((main["rect"][:2], main["client"], main["maximized"]), ([150, 90], [1100, 720], False))

    def test_a_maximised_window_comes_back_maximised_and_goes_back_to_its_place(self):
        place = {"x": 200, "y": 60, "width": 1050, "height": 710}
        for arguments in ([], ["--hidden"]):
            with self.subTest(arguments=arguments):
                write_remembered({"main": {"place": place, "maximized": True}})
                program = self.session.start(EXE, *arguments, seconds=180)
                self.addCleanup(self.stop_program, program)
                if arguments:
                    # Started in the tray, it is maximised once it is first shown.
                    self.wait_window(MAIN, visible=False)
                    self.click_tray_icon(1)
                main = self.wait_window(MAIN, visible=True, maximized=True, foreground=True)
                left, top, right, bottom = self.probe("work-area")["rect"]
                self.assertLessEqual(main["client"][0], right - left)
                self.assertGreater(main["client"][0], place["width"])

                restored = self.probe("restore", MAIN)
                self.assertEqual((restored["rect"][:2], restored["client"], restored["maximized"]),
                                 ([200, 60], [1050, 710], False))
                self.probe("maximize", MAIN)
                self.wait_window(MAIN, maximized=True)
                self.quit_through_tray(program)
                self.assertEqual(self.remembered_main(), {"place": place, "maximized": True})
                self.stop_program(program)

    def test_a_place_off_every_monitor_is_centred_in_the_work_area(self):
        area_left, area_top, area_right, area_bottom = self.probe("work-area")["rect"]
        for size in ([1100, 720], [3000, 2000]):
            with self.subTest(size=size):
                write_remembered({"main": {"place": {"x": 9000, "y": -7000, "width": size[0], "height": size[1]},
                                           "maximized": False}})
                program = self.start_program()
                main = self.wait_window(MAIN, visible=True)
                frame_width, frame_height = frame_size(main)
                # At its size, cut down where the work area is smaller.
                self.assertEqual(main["client"], [min(size[0], area_right - area_left - frame_width),
                                                  min(size[1], area_bottom - area_top - frame_height)])
                left, top, right, bottom = main["rect"]
                self.assertTrue(area_left <= left and area_top <= top and right <= area_right and bottom <= area_bottom,
                                f"{main} outside the work area")
                # Its content is centred: the frame no further off than its own width.
                self.assertLessEqual(abs((left + right) - (area_left + area_right)), frame_width + 1, main)
                self.assertLessEqual(abs((top + bottom) - (area_top + area_bottom)), frame_height + 1, main)
                self.stop_program(program)

    def test_a_window_left_off_the_monitors_comes_back_onto_one(self):
        # Mostly past the right edge, where the user put it: it stays while it is on screen.
        for put_away in ("minimize", "close"):
            with self.subTest(put_away=put_away):
                state_file().unlink(missing_ok=True)
                program = self.start_program()
                moved = self.probe("move", MAIN, str(SCREEN[0] - 200), "100")
                self.assertEqual(moved["rect"][0], SCREEN[0] - 200)
                self.probe(put_away, MAIN)
                self.wait_window(MAIN, **({"iconic": True} if put_away == "minimize" else {"visible": False}))
                self.focus_other_program()
                self.keys("ctrl+shift+a")
                main = self.wait_window(MAIN, visible=True, iconic=False, foreground=True)
                self.assertEqual(main["client"], [1280, 800])
                self.assert_centred_content(main)
                self.stop_program(program)

    def test_a_damaged_file_is_left_as_it_is_at_start_and_replaced_at_quit(self):
        damaged = '{"kind": "selvaro-window-memory", "version": 1, "windows": {"main": {"place": {"x": 1'
        state_file().parent.mkdir(parents=True, exist_ok=True)
        state_file().write_text(damaged)
        program = self.start_program()
        main = self.wait_window(MAIN, visible=True)
        self.assertEqual(main["client"], [1280, 800])
        self.assert_centred(main)
        time.sleep(3)  # longer than the program waits to keep a place after a move
        self.assertEqual(state_file().read_text(), damaged)

        self.quit_through_tray(program)
        self.assertEqual(self.remembered_main(), {
            "place": {"x": main["rect"][0], "y": main["rect"][1], "width": 1280, "height": 800},
            "maximized": False})
        self.assertFalse(state_file().with_name("windows.json.new").exists())

    def assert_centred_content(self, state):
        """Centred as a window whose place is worked out from its content's size: its frame at most that far off."""
        left, top, right, bottom = state["rect"]
        frame_width, frame_height = frame_size(state)
        self.assertLessEqual(abs((left + right) - SCREEN[0]), frame_width + 1, state)
        self.assertLessEqual(abs((top + bottom) - SCREEN[1]), frame_height + 1, state)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[1:]], verbosity=2)

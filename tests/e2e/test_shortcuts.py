"""The system-wide shortcuts: Ctrl+Shift+Q opens or brings back the quick
window, Ctrl+Shift+A brings the main window back, other combinations do
nothing; and a shortcut that another X client holds at start-up ends the
program before anything appears.

Keys go through xdotool (the XTEST extension), so the X server treats them as a
keyboard's, auto-repeat of held keys included. A press that must not act is
followed by one that must: once the second has acted, the program has handled
the first as well, since its keys arrive in order.
"""

import ctypes
import time
import unittest
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from expectations import (BACKGROUND_SUMMARY, FATAL_STATUS, INNER_SIZE, QUICK_PATH, QUICK_SIZE, QUICK_TITLE,
                          assert_failure_shown)
from harness import (SCREEN_HEIGHT, SCREEN_WIDTH, STARTUP_TIMEOUT, WEB_PROCESS, Session, WaitTimeout,
                     engine_processes, program_path, wait_for)
from shortcut_fixtures import ShortcutTestCase, start_shortcut_holder
from xlib_binding import XKB_USE_CORE_KBD, XkbStateRec, load_xlib

# Held keys repeat after about half a second; this is well past the first repeats.
HOLD_SECONDS = 2.0
MARK_PROPERTY = "SELVARO_E2E_MARK"
WEB_PROCESS_MODULE = program_path().resolve().parent / "web-process" / "ai-selvaro-web-process.so"


def locked_modifiers(display_name, *lock_keys):
    """The lock keys (keysym names) whose modifier is locked on the display now."""
    xlib = load_xlib()
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise AssertionError(f"cannot open the display {display_name}")
    try:
        state = XkbStateRec()
        if xlib.XkbGetState(display, XKB_USE_CORE_KBD, ctypes.byref(state)) != 0:
            raise AssertionError("XkbGetState failed")
        locked = set()
        for key in lock_keys:
            mask = xlib.XkbKeysymToModifiers(display, xlib.XStringToKeysym(key.encode()))
            if not mask:
                raise AssertionError(f"{key} is no modifier on this keyboard")
            if state.locked_mods & mask:
                locked.add(key)
        return locked
    finally:
        xlib.XCloseDisplay(display)


def on_screen(map_line):
    """Whether a window of the watch's "map" line covers part of the screen
    (toolkits map helper windows outside it)."""
    fields = map_line.split()[2:]
    if "?" in fields:
        return True
    x, y, width, height = map(int, fields)
    return x + width > 0 and y + height > 0 and x < SCREEN_WIDTH and y < SCREEN_HEIGHT


class QuickWindowShortcut(ShortcutTestCase):

    def test_first_press_opens_one_borderless_floating_window_in_the_centre(self):
        session, x = self.session, self.x
        session.start_other_client()
        self.press("ctrl+shift+q")
        quick = self.wait_quick_window()
        session.wait_page_loaded(QUICK_PATH)

        self.assertEqual(sorted(session.program_windows()), sorted([self.main, quick]))
        self.assertEqual(x.title(quick), QUICK_TITLE)
        self.assert_quick_in_place(quick)

        # No frame: the window asks for no decorations and the window manager adds none.
        motif = [int(v, 16) for v in (x.prop(quick, "_MOTIF_WM_HINTS") or "").split("=")[-1].split(",") if v.strip()]
        self.assertTrue(len(motif) >= 3 and motif[0] & 0x2 and motif[2] == 0,
                        f"_MOTIF_WM_HINTS does not turn the decorations off: {motif}")
        self.assertIsNotNone(x.prop(quick, "_NET_FRAME_EXTENTS"), "the window manager gave no frame extents")
        self.assertEqual(x.frame_extents(quick), (0, 0, 0, 0))

        # Not resizable: the least and the largest size are its size.
        hints = x.normal_hints(quick)
        self.assertEqual((hints.get("minimum size"), hints.get("maximum size")), (QUICK_SIZE, QUICK_SIZE), hints)

        state = x.net_wm_state(quick)
        self.assertLessEqual({"ABOVE", "SKIP_TASKBAR"}, state)
        self.assertNotIn("HIDDEN", state)
        self.assertEqual(x.wm_state(quick), "Normal")
        # The main window was left alone.
        self.assertTrue(x.is_viewable(self.main))
        self.assertNotIn("ABOVE", x.net_wm_state(self.main))

    def test_new_window_takes_the_keyboard_focus_into_its_page(self):
        session, x = self.session, self.x
        other = session.start_other_client()
        self.press("ctrl+shift+q")
        quick = self.wait_quick_window()
        session.wait_page_loaded(QUICK_PATH)
        try:
            session.wait_for(lambda: x.active_window() == quick, message=f"the new quick window {quick:#x} to be active")
        except WaitTimeout as timeout:
            raise AssertionError(f"{timeout}; the active window is {x.active_window() or 0:#x} "
                                 f"(the other client's: {other:#x})") from None
        self.wait_question_box_focused(quick)
        # Typed text lands in the question box: the keyboard focus is in the page.
        x.run("xdotool", "type", "--delay", "40", "law")
        session.wait_for(lambda: self.driver.run(quick, "return document.getElementById('q').value;") == "law",
                         message="typed text to reach the quick window's page")

    def test_keys_typed_from_the_press_on_all_reach_the_new_windows_question_box(self):
        # Typing starts with the press, as a user asking at once does: before the
        # window is mapped, focused, or its page has run a script. The main
        # window had the focus before.
        session, x = self.session, self.x
        session.wait_shown_in_front(self.main)
        text = "law0amendment1rule2of3the4assembly5"
        x.run("xdotool", "key", "ctrl+shift+q", "type", "--delay", "25", text)
        quick = self.wait_quick_window()
        def typed():
            return self.driver.run(quick, "return document.getElementById('q').value;")
        try:
            session.wait_for(lambda: typed() == text, message="the typed keys in the quick window's question box")
        except WaitTimeout:
            self.assertEqual(typed(), text, "every typed key, in order, in the quick window's question box")
        self.assertEqual(self.driver.run(self.main, "return document.getElementById('question').value;"), "",
                         "keys typed after the press reached the main window")

    def test_both_windows_run_in_one_web_process_and_neither_page_reaches_the_other(self):
        session = self.session
        self.press("ctrl+shift+q")
        quick = self.wait_quick_window()
        session.wait_page_loaded(QUICK_PATH)
        web_processes = engine_processes(session.program.pid, WEB_PROCESS)
        self.assertEqual(len(web_processes), 1, "one web content process for both windows")
        # It runs the program's module, which gives back what each closed page freed.
        self.assertIn(str(WEB_PROCESS_MODULE), Path(f"/proc/{web_processes.pop()}/maps").read_text())
        # Pages in one process could find each other's windows by name; the
        # main window's page, named, is not found from the quick window's: the
        # name gives a new, empty pop-up (the driver's script counts as the
        # user's), or nothing.
        self.driver.run(self.main, "window.name = 'selvaro-probe'; return null;")
        found = self.driver.run(quick, """
            const other = window.open('', 'selvaro-probe');
            if (!other) return null;
            let href;
            try { href = String(other.location.href); } catch (error) { href = 'found, no access'; }
            other.close();
            return href;""")
        self.assertIn(found, (None, "about:blank"), "the quick window's page reached the main window's")

    def test_press_again_brings_the_same_window_back_in_front(self):
        session, x = self.session, self.x
        self.press("ctrl+shift+q")
        quick = self.wait_quick_window()
        session.wait_page_loaded(QUICK_PATH)

        def behind_another_window():
            session.start_other_client()

        def minimised():
            session.minimize(quick)
            session.start_other_client()

        for put_away in (behind_another_window, minimised):
            with self.subTest(state=put_away.__name__):
                put_away()
                self.assertNotEqual(x.active_window(), quick)
                self.press("ctrl+shift+q")
                session.wait_shown_in_front(quick)
                self.assertEqual(self.quick_windows(), [quick], "a second quick window was made")
                self.assert_quick_in_place(quick)
                self.assertEqual(x.wm_state(quick), "Normal")
        # The window kept its page: loaded once.
        self.assertEqual(len(self.loads(QUICK_PATH)), 1)

    def test_holding_the_keys_acts_once(self):
        session, x = self.session, self.x
        self.hide_main()
        session.start_other_client()
        x.run("xdotool", "keydown", "ctrl+shift+q")
        try:
            quick = self.wait_quick_window()
            session.wait_page_loaded(QUICK_PATH)
            # Closed while the keys are still down: a repeat taken for a new
            # press would open the window again.
            x.close(quick)
            self.wait_closed(quick)
            time.sleep(HOLD_SECONDS)
        finally:
            x.run("xdotool", "keyup", "ctrl+shift+q")
        # Handled after every event of the held keys, the release included.
        self.press("ctrl+shift+a")
        session.wait_shown_in_front(self.main)
        self.assertEqual(self.quick_windows(), [], "the held keys opened the quick window again")
        self.assertEqual(len(self.loads(QUICK_PATH)), 1)

    def test_after_a_close_the_next_press_makes_a_new_window_with_a_fresh_page(self):
        session, x = self.session, self.x
        self.press("ctrl+shift+q")
        first = self.wait_quick_window()
        self.wait_loads(QUICK_PATH, 1)

        x.close(first)
        self.wait_closed(first)
        self.assertEqual(session.program_windows(), [self.main], "closing the quick window touched the main one")
        self.assertTrue(x.is_viewable(self.main))

        # The close of the quick window was not announced, and left the
        # announcement of the first close of the main window in place.
        self.hide_main()
        notices = session.wait_notifications(1)
        self.assertEqual([n["summary"] for n in notices], [BACKGROUND_SUMMARY])

        # Two quick presses: one new window.
        self.press("ctrl+shift+q", "ctrl+shift+q")
        second = self.wait_quick_window()
        self.assertNotEqual(second, first)
        self.press("ctrl+shift+a")  # handled after both
        session.wait_shown_in_front(self.main)
        self.assertEqual(self.quick_windows(), [second], "two presses made two windows")
        self.assert_quick_in_place(second)
        self.wait_loads(QUICK_PATH, 2)
        self.assertEqual(len(self.loads(QUICK_PATH)), 2, "the page was loaded more than once")

    def test_lock_keys_do_not_stop_the_shortcut(self):
        x = self.x
        for locks in (("Num_Lock",), ("Caps_Lock",), ("Num_Lock", "Caps_Lock")):
            with self.subTest(locks=locks):
                for key in locks:
                    x.run("xdotool", "key", key)
                self.assertEqual(locked_modifiers(x.display, *locks), set(locks), "the lock keys did not lock")
                try:
                    loads = len(self.loads(QUICK_PATH))
                    self.press("ctrl+shift+q")
                    quick = self.wait_quick_window()
                    self.wait_loads(QUICK_PATH, loads + 1)
                    x.close(quick)
                    self.wait_closed(quick)
                finally:
                    for key in locks:
                        x.run("xdotool", "key", key)
                self.assertEqual(locked_modifiers(x.display, *locks), set())


class MainWindowShortcut(ShortcutTestCase):

    def test_brings_the_main_window_back_in_front(self):
        session, x, main = self.session, self.x, self.main

        def hidden():
            self.hide_main()

        def minimised():
            session.minimize(main)

        def minimised_then_closed():
            session.minimize(main)
            self.hide_main()

        for put_away in (hidden, minimised, minimised_then_closed):
            with self.subTest(state=put_away.__name__):
                session.wait_shown_in_front(main)
                put_away()
                session.start_other_client()
                self.press("ctrl+shift+a")
                session.wait_shown_in_front(main)
                info = x.info(main)
                self.assertEqual((info["width"], info["height"]), INNER_SIZE)
                self.assertEqual(x.wm_state(main), "Normal")
                self.assertEqual(session.program_windows(), [main])
        self.assertEqual(len(self.loads("/")), 1, "the main window's page was loaded again")

    def test_other_combinations_do_nothing(self):
        session = self.session
        self.hide_main()
        session.start_other_client()
        for keys in ("ctrl+a", "ctrl+alt+shift+a", "ctrl+shift+super+a", "shift+a", "ctrl+alt+shift+q", "ctrl+q"):
            self.press(keys)
        # Handled after all of the above: only the quick window comes up.
        self.press("ctrl+shift+q")
        quick = self.wait_quick_window()
        self.wait_loads(QUICK_PATH, 1)
        self.assert_main_hidden()
        self.assertEqual(session.program_windows(), [quick])
        self.assertEqual(len(self.loads(QUICK_PATH)), 1)
        self.assertEqual(len(self.loads("/")), 1)


class ShortcutHeldByAnotherClient(unittest.TestCase):
    """Another client holds one of the shortcuts before the program starts."""

    def test_the_program_ends_before_showing_anything(self):
        cases = (("q", "Control+Shift+Q"), ("a", "Control+Shift+A"),
                 # A key the program does not use: it starts, and the watch sees its window and tray item.
                 ("w", None))
        for key, taken in cases:
            with self.subTest(key=key), Session(start_program=False) as session:
                self.check_start_up(session, key, taken)

    def check_start_up(self, session, key, taken):
        tray = session.require_tray()
        grabber = start_shortcut_holder(session, "grabber", key)
        registered = []
        subscription = tray.connection.signal_subscribe(
            None, "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered", None, None,
            Gio.DBusSignalFlags.NONE, lambda *signal: registered.append(signal[5].unpack()[0]))
        try:
            self.watch_start_up(session, tray, grabber, registered, taken)
        finally:
            tray.connection.signal_unsubscribe(subscription)

    def watch_start_up(self, session, tray, grabber, registered, taken):
        context = GLib.MainContext.default()
        program = session.start_program()
        seen_windows, seen_items = set(), set()

        def watch():
            while context.iteration(False):
                pass
            seen_windows.update(session.program_windows())
            seen_items.update(tray.items())

        if taken is None:
            wait_for(lambda: (watch(), seen_windows and registered)[1], STARTUP_TIMEOUT,
                     "the program's window and tray item", check=session.check_program_running)
            program.stop()
        else:
            wait_for(lambda: (watch(), program.exit_status() is not None)[1], STARTUP_TIMEOUT,
                     "the program to end")
            status, stderr = program.exit_status(), program.stderr()
            self.assertEqual(status, FATAL_STATUS, stderr)
            assert_failure_shown(self, session, program.pid, stderr, f"HotKey already registered: {taken}")

        # A root property set now is seen by the watch after every window mapped before it.
        session.x.run("xprop", "-root", "-f", MARK_PROPERTY, "8s", "-set", MARK_PROPERTY, "1")
        log = wait_for(lambda: f"property {MARK_PROPERTY}" in grabber.stdout() and grabber.stdout(),
                       message="the watch to see the mark")
        maps = [line for line in log.split(f"property {MARK_PROPERTY}")[0].splitlines()
                if line.startswith("map ") and on_screen(line)]
        # A call answered by the watcher comes after every signal it sent before.
        seen_items.update(tray.items())
        watch()
        if taken is None:
            self.assertTrue(maps, "the watch saw no window mapped: it cannot see one either when it matters")
            self.assertTrue(registered and seen_items, "the tray item was not seen")
        else:
            self.assertEqual(maps, [], "a window appeared on the screen")
            self.assertEqual(seen_windows, set(), "a window of the program was managed")
            self.assertEqual(registered, [], "a tray item was registered")
            self.assertEqual(seen_items, set(), "a tray item was listed")
        self.assertIsNone(grabber.exit_status(), grabber.stderr())


if __name__ == "__main__":
    unittest.main()

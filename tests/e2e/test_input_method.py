"""Hangul typed through a real input method, as a Korean user types: ibus
with its Hangul engine (2-set layout, starting in Hangul mode) and its GTK
module, and the same through fcitx5 and its Hangul engine. Keys typed from a
shortcut's press on compose exactly as they do in an ordinary text field, in
a new quick window, an existing one and the main window brought back; a
syllable being composed when its window goes is committed once; a reload or
a lost content process leaves the input method as it should be; the input
method hears where the caret is, for its candidate window; and on a Wayland
session whose settings name the module for Wayland programs, the portal's
shortcuts and typing both work.

The keys go through xdotool (XTEST), as a keyboard's do: the X server gives
them to the program, GTK hands them to the input method, and it gives back
the text.
"""

import json
import os
import signal
import unittest

from expectations import QUICK_PATH
from harness import E2E_DIR, PYTHON, WEB_PROCESS, WaitTimeout, engine_processes
from shortcut_fixtures import QUICK_ID, WAYLAND, ShortcutTestCase, WaylandTestCase

# The 2-set keys of "한글 입력 " and what the engine makes of them.
HANGUL_KEYS = "gksrmf dlqfur "
HANGUL_TEXT = "한글 입력 "
# Typing starts with the press, 25 ms a key, as a user asking at once does.
KEY_DELAY_MS = "25"


class FieldValues:
    """The text fields of the program's pages (a test case with self.driver and self.main)."""

    def focus_main_question(self):
        self.session.wait_shown_in_front(self.main)
        self.driver.run(self.main, "document.getElementById('question').focus(); return true;")

    def value(self, window, field):
        return self.driver.run(window, f"return document.getElementById({field!r}).value;")

    def wait_value(self, window, field, expected, what):
        try:
            self.session.wait_for(lambda: self.value(window, field) == expected, message=what)
        except WaitTimeout:
            self.assertEqual(self.value(window, field), expected, what)


class HangulInput(FieldValues, ShortcutTestCase):

    session_options = {"start_program": False, "input_method": "ibus"}

    def type_from_press(self, shortcut, keys=HANGUL_KEYS):
        self.x.wait_focus_kept()
        self.x.run("xdotool", "key", shortcut, *(("type", "--delay", KEY_DELAY_MS, keys) if keys else ()))

    def clear(self, window, field):
        self.driver.run(window, f"document.getElementById({field!r}).value = ''; return true;")

    def test_main_window_question_box_composes_hangul(self):
        self.focus_main_question()
        self.x.run("xdotool", "type", "--delay", KEY_DELAY_MS, HANGUL_KEYS)
        self.wait_value(self.main, "question", HANGUL_TEXT, "Hangul typed into the main window")

    def test_keys_typed_from_the_press_compose_in_the_main_window_brought_back(self):
        self.focus_main_question()
        self.hide_main()
        self.session.start_other_client()
        self.type_from_press("ctrl+shift+a")
        self.session.wait_shown_in_front(self.main)
        self.wait_value(self.main, "question", HANGUL_TEXT, "Hangul typed from the press into the main window")

    def test_keys_typed_from_the_press_compose_in_a_new_quick_window(self):
        self.session.wait_shown_in_front(self.main)
        self.type_from_press("ctrl+shift+q")
        quick = self.wait_quick_window()
        self.wait_value(quick, "q", HANGUL_TEXT, "Hangul typed from the press into the new quick window")
        self.assertEqual(self.value(self.main, "question"), "", "keys typed after the press reached the main window")

    def test_keys_typed_from_the_press_compose_in_an_existing_quick_window(self):
        session = self.session
        self.type_from_press("ctrl+shift+q", "")
        quick = self.wait_quick_window()
        session.wait_page_loaded(QUICK_PATH)
        self.wait_question_box_focused(quick)
        put_aways = {
            "behind another window": session.start_other_client,
            "minimised": lambda: (session.minimize(quick), session.start_other_client()),
        }
        for name, put_away in put_aways.items():
            with self.subTest(name):
                self.clear(quick, "q")
                put_away()
                self.type_from_press("ctrl+shift+q")
                session.wait_shown_in_front(quick)
                self.wait_value(quick, "q", HANGUL_TEXT, f"Hangul typed from the press into the quick window {name}")

    def test_typing_composes_after_a_reload_and_after_the_content_process_is_lost(self):
        session, x = self.session, self.x

        def reload():
            self.driver.run(self.main, "location.reload(); return true;")

        def content_process_lost():
            for pid in engine_processes(session.program.pid, WEB_PROCESS):
                os.kill(pid, signal.SIGKILL)

        for loads, (name, page_goes) in enumerate({"reload": reload, "lost": content_process_lost}.items(), 2):
            with self.subTest(name):
                self.focus_main_question()
                self.clear(self.main, "question")
                # The page goes while a syllable is being composed.
                x.run("xdotool", "type", "--delay", KEY_DELAY_MS, "gks")
                self.wait_value(self.main, "question", "한", "the syllable being composed")
                page_goes()
                self.wait_loads("/", loads)
                session.wait_for(lambda: self.driver.try_run(self.main, "return document.readyState;")[1]
                                 == "complete", message="the main page to be there again")
                self.focus_main_question()
                # The engine may give the new page back what its field showed.
                kept = self.value(self.main, "question")
                self.assertIn(kept, ("", "한"))
                x.run("xdotool", "type", "--delay", KEY_DELAY_MS, HANGUL_KEYS)
                self.wait_value(self.main, "question", kept + HANGUL_TEXT, f"Hangul typed after the page's {name}")

    def test_a_syllable_being_composed_is_committed_once_when_its_window_goes(self):
        session, x = self.session, self.x
        put_aways = {
            "focus lost": session.start_other_client,
            "hidden": self.hide_main,
            "minimised": lambda: session.minimize(self.main),
        }
        for name, put_away in put_aways.items():
            with self.subTest(name):
                self.focus_main_question()
                self.clear(self.main, "question")
                # "gks" composes 한; "rm" commits it and leaves 그 being composed.
                x.run("xdotool", "type", "--delay", KEY_DELAY_MS, "gksrm")
                self.wait_value(self.main, "question", "한그", "the syllables typed so far")
                put_away()
                self.wait_value(self.main, "question", "한그", "the syllable being composed, committed once")
                x.wait_focus_kept()
                x.run("xdotool", "key", "ctrl+shift+a")
                session.wait_shown_in_front(self.main)
                self.assertEqual(self.value(self.main, "question"), "한그", "bringing the window back added text")


class CandidateWindowPlace(FieldValues, ShortcutTestCase):
    """ibus puts its candidate and preedit windows where the page's caret is."""

    session_options = {"start_program": False, "input_method": "ibus"}

    def test_the_input_method_hears_where_the_caret_is(self):
        session, x = self.session, self.x
        record = session.work_dir / "panel.jsonl"
        ready = session.work_dir / "panel.ready"
        session.start_helper("ibus-panel", [PYTHON, E2E_DIR / "ibus_panel.py", "--record", record,
                                            "--ready-file", ready], ready_file=ready)
        self.focus_main_question()
        x.run("xdotool", "type", "--delay", KEY_DELAY_MS, "gks")
        self.wait_value(self.main, "question", "한", "the syllable being composed")

        def caret_reported():
            lines = record.read_text(encoding="utf-8").splitlines() if record.exists() else []
            return json.loads(lines[-1]) if lines else None

        where = session.wait_for(caret_reported, message="ibus to hear where the caret is")
        box = self.driver.run(self.main, """
            const r = document.getElementById('question').getBoundingClientRect();
            return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};""")
        window = x.info(self.main)
        self.assertTrue(window["x"] + box["left"] <= where["x"] <= window["x"] + box["right"]
                        and window["y"] + box["top"] <= where["y"] <= window["y"] + box["bottom"],
                        f"the caret ibus heard of, {where}, is not in the question box, {box}, "
                        f"of the window at {window['x']},{window['y']}")


class HangulInputThroughFcitx5(HangulInput):
    """The same through fcitx5 and its Hangul engine."""

    session_options = {"start_program": False, "input_method": "fcitx5"}


class HangulOnWayland(FieldValues, WaylandTestCase):
    """A Wayland session whose settings name the input method module for
    Wayland programs: the shortcuts come through the desktop portal, and the
    windows, X11 windows on XWayland, still type through the input method."""

    session_options = {"start_program": False, "input_method": "ibus"}
    program_env = dict(WAYLAND, GTK_IM_MODULE="wayland")

    def test_shortcuts_through_the_portal_and_typing_through_the_input_method_both_work(self):
        self.portal.tap(QUICK_ID)
        quick = self.wait_quick_window()
        # The desktop reports the shortcut after the fact and holds no keys back:
        # what is typed before the window is in front goes where the focus was.
        self.session.wait_shown_in_front(quick)
        self.x.run("xdotool", "type", "--delay", KEY_DELAY_MS, HANGUL_KEYS)
        self.wait_value(quick, "q", HANGUL_TEXT, "Hangul typed into the quick window the portal's shortcut opened")


if __name__ == "__main__":
    unittest.main()

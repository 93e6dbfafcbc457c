"""More of the windows: the page zoom keys (on in the main window, off in the
quick window), and closing the main window on a desktop that shows no tray."""

import unittest

from expectations import INNER_SIZE, QUICK_PATH, QUICK_SIZE
from harness import DEFAULT_TIMEOUT, SessionTestCase, WaitTimeout
from shortcut_fixtures import ShortcutTestCase

# The width of the page's viewport in CSS pixels shrinks as the page is zoomed in.
INNER_WIDTH = "return window.innerWidth;"


class ZoomKeys(ShortcutTestCase):

    def focus(self, window):
        self.x.activate(window)
        self.session.wait_for(lambda: self.x.active_window() == window, DEFAULT_TIMEOUT,
                              f"window {window:#x} to be active")

    def inner_width(self, window):
        return self.driver.run(window, INNER_WIDTH)

    def wait_inner_width(self, window, predicate, what):
        return self.session.wait_for(lambda: (lambda w: predicate(w) and w)(self.inner_width(window)),
                                     message=f"the page's width to {what}")

    def test_zoom_keys_zoom_the_main_window_page(self):
        main = self.main
        self.focus(main)
        normal = self.inner_width(main)
        self.assertEqual(normal, INNER_SIZE[0])
        cases = (("ctrl+equal", "in"), ("ctrl+plus", "in"), ("ctrl+KP_Add", "in"),
                 ("ctrl+minus", "out"), ("ctrl+KP_Subtract", "out"))
        for keys, direction in cases:
            with self.subTest(keys=keys):
                self.press(keys)
                if direction == "in":
                    once = self.wait_inner_width(main, lambda w: w < normal, "shrink")
                    self.press(keys)
                    self.wait_inner_width(main, lambda w: w < once, "shrink further")
                else:
                    once = self.wait_inner_width(main, lambda w: w > normal, "grow")
                    self.press(keys)
                    self.wait_inner_width(main, lambda w: w > once, "grow further")
                self.press("ctrl+0")
                self.wait_inner_width(main, lambda w: w == normal, "come back to normal")

    def test_zoom_keys_do_nothing_in_the_quick_window(self):
        session, x = self.session, self.x
        self.press("ctrl+shift+q")
        quick = self.wait_quick_window()
        session.wait_page_loaded(QUICK_PATH)
        self.focus(quick)
        self.assertEqual(self.inner_width(quick), QUICK_SIZE[0])
        self.wait_question_box_focused(quick)

        # Keys typed in the window reach its page ...
        x.run("xdotool", "type", "a")
        session.wait_for(lambda: self.driver.run(quick, "return document.getElementById('q').value;") == "a",
                         message="a typed key to reach the quick window's page")
        for keys in ("ctrl+equal", "ctrl+plus", "ctrl+KP_Add", "ctrl+minus", "ctrl+KP_Subtract", "ctrl+equal"):
            self.press(keys)
        # ... and in order: once this one has arrived, so have the zoom keys.
        x.run("xdotool", "type", "b")
        session.wait_for(lambda: self.driver.run(quick, "return document.getElementById('q').value;") == "ab",
                         message="a typed key to reach the quick window's page")
        self.assertEqual(self.inner_width(quick), QUICK_SIZE[0], "the quick window's page was zoomed")
        self.assertEqual(self.driver.run(quick, "return window.devicePixelRatio;"), 1)


class CloseWithoutATray(SessionTestCase):
    """No tray host on the desktop: a close minimises the main window, since
    there is no tray to bring it back from."""

    session_options = {"tray_host_registered": False}

    def minimised(self, window):
        return ("HIDDEN" in self.x.net_wm_state(window) and self.x.wm_state(window) == "Iconic"
                and window in self.x.client_list() and not self.x.is_viewable(window))

    def withdrawn(self, window):
        return not self.x.is_viewable(window) and window not in self.x.client_list()

    def close(self, window):
        """Closes the window and returns how it went away: "minimised" or "hidden"."""
        self.x.close(window)
        outcome = self.session.wait_for(
            lambda: ("minimised" if self.minimised(window) else "hidden" if self.withdrawn(window) else None),
            message=f"window {window:#x} to be minimised or hidden")
        self.session.check_program_running()
        return outcome

    def bring_back(self, window):
        self.session.start_other_client()
        self.x.run("xdotool", "key", "ctrl+shift+a")
        self.session.wait_shown_in_front(window)
        info = self.x.info(window)
        self.assertEqual((info["width"], info["height"]), INNER_SIZE)

    def test_close_minimises_until_a_tray_host_appears(self):
        session = self.session
        main = session.wait_main_window()
        session.wait_page_loaded("/")
        tray = session.require_tray()
        item = session.wait_tray_item()
        self.assertFalse(tray.host_registered())

        for attempt in range(2):
            with self.subTest(close=attempt + 1):
                self.assertEqual(self.close(main), "minimised")
                self.assertEqual(tray.items(), [item], "the tray item should stay registered")
                self.bring_back(main)

        # With a tray host the next close hides the window again; the program
        # learns of the host from a bus signal, so a close may come first.
        tray.set_host_registered(True)
        try:
            session.wait_for(lambda: self.close(main) == "hidden" or self.bring_back(main),
                             message="a close to hide the window once a tray host is registered")
        except WaitTimeout:
            raise AssertionError("closes still minimise the main window with a tray host registered") from None
        self.bring_back(main)
        self.assertEqual(session.program_windows(), [main])
        self.assertEqual(len([r for r in session.service_reports() if r.get("path") == "/"]), 1)


if __name__ == "__main__":
    unittest.main()

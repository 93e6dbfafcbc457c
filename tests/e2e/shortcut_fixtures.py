"""Fixtures of the shortcut tests: the program with the page driver and what
they do with its windows (ShortcutTestCase), another X client that holds a
shortcut (shortcut_holder.py), and, for sessions marked as Wayland, the
stand-in desktop portal (portal_server.py) and the program started after its
answer (WaylandTestCase)."""

import json

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from expectations import BACKGROUND_SUMMARY, QUICK_SIZE, QUICK_TITLE
from harness import E2E_DIR, PYTHON, SCREEN_HEIGHT, SCREEN_WIDTH, SessionTestCase
from page_fixtures import MainPageTestCase, PageDriver

WAYLAND = {"WAYLAND_DISPLAY": "wayland-0"}
QUICK_ID = "quick-question"
BOUND_LOG = "the desktop portal binds the global shortcuts:"
FALLBACK_LOG = "grabbing the global shortcuts on the X server instead"


def start_shortcut_holder(session, name, key):
    """shortcut_holder.py holding Ctrl+Shift+<key>, once the X server has granted the grab; its Child."""
    ready = session.work_dir / f"{name}.ready"
    return session.start_helper(name, [PYTHON, E2E_DIR / "shortcut_holder.py", key, ready], ready_file=ready)


class ShortcutTestCase(MainPageTestCase):
    """The program with the page driver loaded; its main window shown and loaded."""

    def press(self, *keys):
        """One keystroke per argument, in order, once the input focus can take them."""
        self.x.wait_focus_kept()
        self.x.run("xdotool", "key", *keys)

    def quick_windows(self):
        return [w for w in self.session.program_windows() if self.x.title(w) == QUICK_TITLE]

    def wait_quick_window(self):
        """The one quick window, once it is shown."""
        windows = self.session.wait_for(lambda: [w for w in self.quick_windows() if self.x.is_viewable(w)],
                                        message="a quick window to be shown")
        self.assertEqual(len(windows), 1, f"one quick window expected, found {[hex(w) for w in windows]}")
        return windows[0]

    def wait_question_box_focused(self, quick):
        # The page moves its focus into the question box (autofocus) at its first
        # rendering, some time after DOMContentLoaded; keys that come before go
        # to the document's body. That step is the page's, so wait for it.
        self.session.wait_for(lambda: self.driver.run(quick, "return document.activeElement.id;") == "q",
                              message="the quick window's page to put its focus into the question box")

    def wait_closed(self, window):
        """Gone for good: no longer managed and destroyed."""
        self.session.wait_for(lambda: window not in self.x.client_list() and self.x.info(window) is None,
                              message=f"window {window:#x} to be destroyed")

    def loads(self, path):
        return [r for r in self.session.service_reports()
                if r.get("event") == "DOMContentLoaded" and r.get("path") == path]

    def wait_loads(self, path, count):
        return self.session.wait_for(lambda: len(self.loads(path)) >= count and self.loads(path),
                                     message=f"{count} load(s) of {path}")

    def hide_main(self):
        self.x.close(self.main)
        self.session.wait_hidden(self.main)

    def assert_main_hidden(self):
        self.assertFalse(self.x.is_viewable(self.main), "the main window is shown")
        self.assertNotIn(self.main, self.x.client_list(), "the main window is managed again")

    def assert_quick_in_place(self, window):
        """The quick window's fixed shape: 480x160 at the screen's centre."""
        info = self.x.info(window)
        self.assertEqual((info["width"], info["height"]), QUICK_SIZE)
        self.assertLessEqual(abs(info["x"] - (SCREEN_WIDTH - QUICK_SIZE[0]) // 2), 1, f"not centred: {info}")
        self.assertLessEqual(abs(info["y"] - (SCREEN_HEIGHT - QUICK_SIZE[1]) // 2), 1, f"not centred: {info}")


class StandInPortal:
    """portal_server.py on the session's bus, and a way to press its shortcuts."""

    def __init__(self, session, *options):
        self.record = session.work_dir / "portal.jsonl"
        self.record.touch()
        ready = session.work_dir / "portal.ready"
        session.start_helper("portal", [PYTHON, E2E_DIR / "portal_server.py", "--record", self.record,
                                        "--ready-file", ready, *options], ready_file=ready)
        self.connection = Gio.DBusConnection.new_for_address_sync(
            session.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def calls(self, method=None):
        records = [json.loads(line) for line in self.record.read_text(encoding="utf-8").splitlines()]
        return [r for r in records if method is None or r["method"] == method]

    def _control(self, method, shortcut_id):
        self.connection.call_sync("org.freedesktop.portal.Desktop", "/org/selvaro/test/portal",
                                  "org.selvaro.test.PortalControl", method, GLib.Variant("(s)", (shortcut_id,)),
                                  None, Gio.DBusCallFlags.NONE, 5000, None)

    def press(self, shortcut_id):
        self._control("Press", shortcut_id)

    def release(self, shortcut_id):
        self._control("Release", shortcut_id)

    def tap(self, shortcut_id):
        self.press(shortcut_id)
        self.release(shortcut_id)

    def close_sessions(self, refuse_new=False):
        """Closes every session, as a desktop may; with refuse_new, gives no new one."""
        self.connection.call_sync("org.freedesktop.portal.Desktop", "/org/selvaro/test/portal",
                                  "org.selvaro.test.PortalControl", "CloseSessions",
                                  GLib.Variant("(b)", (refuse_new,)), None, Gio.DBusCallFlags.NONE, 5000, None)


class WaylandTestCase(ShortcutTestCase):
    """The program on a session marked as Wayland, after the portal's answer."""

    portal_options = ()  # None: no portal on the bus
    program_env = WAYLAND
    expected_log = BOUND_LOG

    def setUp(self):
        SessionTestCase.setUp(self)
        self.portal = None if self.portal_options is None else StandInPortal(self.session, *self.portal_options)
        self.driver = PageDriver(self.session)
        self.session.start_program(**self.driver.env(), **self.program_env)
        self.main = self.session.wait_main_window()
        self.session.wait_page_loaded("/")
        self.session.wait_for(lambda: self.expected_log in self.session.program.stderr(),
                              message=f"the program to log {self.expected_log!r}")

    def assert_keys_free_on_the_x_server(self):
        """Another X client can grab Ctrl+Shift+A and Q: the program holds no grab."""
        for key in ("a", "q"):
            holder = start_shortcut_holder(self.session, f"hold-{key}", key)
            self.assertIsNone(holder.exit_status(), holder.stderr())
            holder.stop()

    def limit_notices(self):
        return [n for n in self.session.notifications() if n["summary"] != BACKGROUND_SUMMARY]

"""The shortcuts on a session marked as Wayland: bound through a stand-in
desktop portal (portal_server.py) on the session bus when there is one, the
X11 grabs with a notice when there is none, and no portal call at all on an
X11 session. A session the portal closes is bound again; when the portal
gives no new one, the X11 grabs take over with one notice.

The stand-in's Press and Release stand for the keys: they make it emit
Activated and Deactivated, as a desktop portal does while the user holds the
bound keys.
"""

import json
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness import E2E_DIR, PYTHON, Session, SessionTestCase, wait_for
from test_main_window import BACKGROUND_SUMMARY
from test_pages import PageDriver
from test_shortcuts import QUICK_PATH, THIS_FILE as SHORTCUTS_TEST_FILE, ShortcutTestCase

SHOW_ID, QUICK_ID = "show-main-window", "quick-question"
EXPECTED_BINDINGS = [
    [SHOW_ID, {"description": "AI Selvaro 창 열기", "preferred_trigger": "CTRL+SHIFT+a"}],
    [QUICK_ID, {"description": "AI Selvaro 빠른 질문", "preferred_trigger": "CTRL+SHIFT+q"}],
]
WAYLAND = {"WAYLAND_DISPLAY": "wayland-0"}
BOUND_LOG = "the desktop portal binds the global shortcuts:"
FALLBACK_LOG = "grabbing the global shortcuts on the X server instead"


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
            ready = self.session.work_dir / f"hold-{key}.ready"
            holder = self.session.start_helper(f"hold-{key}", [PYTHON, SHORTCUTS_TEST_FILE, "--hold-shortcut",
                                                              key, ready], ready_file=ready)
            self.assertIsNone(holder.exit_status(), holder.stderr())
            holder.stop()

    def limit_notices(self):
        return [n for n in self.session.notifications() if n["summary"] != BACKGROUND_SUMMARY]


class PortalBinding(WaylandTestCase):

    def test_binds_both_ids_with_descriptions_and_triggers_and_grabs_nothing(self):
        binds = self.portal.calls("BindShortcuts")
        self.assertEqual(len(self.portal.calls("CreateSession")), 1)
        self.assertEqual(len(binds), 1)
        self.assertEqual(binds[0]["shortcuts"], EXPECTED_BINDINGS)
        self.assertEqual(binds[0]["sender"], self.portal.calls("CreateSession")[0]["sender"])
        self.assertIn(f"{SHOW_ID}=CTRL+SHIFT+a {QUICK_ID}=CTRL+SHIFT+q", self.session.program.stderr())
        self.assert_keys_free_on_the_x_server()
        self.assertEqual(self.limit_notices(), [])

    def test_activations_act_as_the_keys_do_once_per_press(self):
        session, x, portal = self.session, self.x, self.portal
        self.hide_main()
        session.start_other_client()
        portal.press(QUICK_ID)
        quick = self.wait_quick_window()
        session.wait_page_loaded(QUICK_PATH)
        # Closed while still held: a second Activated without a Deactivated is
        # the same press and must not open the window again.
        x.close(quick)
        self.wait_closed(quick)
        portal.press(QUICK_ID)
        portal.release(QUICK_ID)
        # Handled after the above, as the portal's signals arrive in order.
        portal.tap(SHOW_ID)
        session.wait_shown_in_front(self.main)
        self.assertEqual(self.quick_windows(), [], "the held shortcut opened the quick window again")
        self.assertEqual(len(self.loads(QUICK_PATH)), 1)

        # Released, the next press opens a new window.
        portal.tap(QUICK_ID)
        self.wait_quick_window()
        self.wait_loads(QUICK_PATH, 2)
        session.check_program_running()


    def test_signals_of_any_other_sender_are_ignored(self):
        session, portal = self.session, self.portal
        self.hide_main()
        bind = portal.calls("BindShortcuts")[0]
        # Another client on the bus sends the portal's signal straight to the program.
        for signal_name in ("Activated", "Deactivated"):
            portal.connection.emit_signal(bind["sender"], "/org/freedesktop/portal/desktop",
                                          "org.freedesktop.portal.GlobalShortcuts", signal_name,
                                          GLib.Variant("(osta{sv})", (bind["session_handle"], QUICK_ID, 0, {})))
        portal.connection.flush_sync(None)
        portal.tap(SHOW_ID)  # handled after the forged ones
        session.wait_shown_in_front(self.main)
        self.assertEqual(self.quick_windows(), [], "a signal that was not the portal's opened the quick window")
        self.assertEqual(self.loads(QUICK_PATH), [])


class SessionClosedByThePortal(WaylandTestCase):
    REBOUND_LOG = "the desktop portal closed the global-shortcuts session; binding them again"

    def wait_bound_times(self, count):
        self.session.wait_for(lambda: self.session.program.stderr().count(BOUND_LOG) >= count,
                              message=f"the portal to have bound the shortcuts {count} times")

    def test_a_closed_session_is_replaced_and_its_shortcuts_work(self):
        session, portal = self.session, self.portal
        self.hide_main()
        first = portal.calls("BindShortcuts")[0]["session_handle"]
        portal.close_sessions()
        self.wait_bound_times(2)
        self.assertIn(self.REBOUND_LOG, session.program.stderr())
        binds = portal.calls("BindShortcuts")
        self.assertEqual(len(binds), 2)
        self.assertEqual(binds[1]["shortcuts"], EXPECTED_BINDINGS)
        self.assertNotEqual(binds[1]["session_handle"], first)
        # The new session's shortcut works; nothing was grabbed on the X server.
        portal.tap(SHOW_ID)
        session.wait_shown_in_front(self.main)
        self.assert_keys_free_on_the_x_server()

        # A portal that keeps closing them, with no shortcut used in between,
        # is given up on: the grabs take over, with one notice.
        for count in (3, 4, 5):
            portal.close_sessions()
            self.wait_bound_times(count)
        self.assertEqual(self.limit_notices(), [])
        portal.close_sessions()
        session.wait_for(lambda: session.program.stderr().count(FALLBACK_LOG) == 1, message="the fallback")
        self.assertEqual(len(portal.calls("CreateSession")), 5)
        (notice,) = session.wait_for(self.limit_notices, message="the notice about the shortcuts")
        self.assertIn("연결을 끊고", notice["body"])

    def test_no_new_session_falls_back_to_the_grabs_and_says_so_once(self):
        session, portal = self.session, self.portal
        self.hide_main()
        portal.close_sessions(refuse_new=True)
        session.wait_for(lambda: FALLBACK_LOG in session.program.stderr(), message="the fallback")
        self.assertIn("gave no new session", session.program.stderr())
        (notice,) = session.wait_for(self.limit_notices, message="the notice about the shortcuts")
        self.assertIn("연결을 끊고", notice["body"])
        self.assertIn("AI Selvaro 창 열기", notice["body"])
        self.assertIn("AI Selvaro 빠른 질문", notice["body"])
        self.assertIn("ai-selvaro --show", notice["body"])

        # The grabs work while an X11 window has the focus, as on a desktop without the portal.
        session.start_other_client()
        self.press("ctrl+shift+q")
        self.wait_quick_window()
        self.press("ctrl+shift+a")
        session.wait_shown_in_front(self.main)
        self.assertEqual(len(self.limit_notices()), 1)
        self.assertEqual(len(portal.calls("CreateSession")), 2)
        session.check_program_running()


class SessionMarkedByItsType(WaylandTestCase):
    program_env = {"XDG_SESSION_TYPE": "wayland"}

    def test_binds_through_the_portal(self):
        self.assertEqual(self.portal.calls("BindShortcuts")[0]["shortcuts"], EXPECTED_BINDINGS)


class DeclinedByTheUser(WaylandTestCase):
    portal_options = ("--cancel",)
    expected_log = "the user declined them"

    def test_one_notice_names_both_and_the_program_runs_on(self):
        (notice,) = self.session.wait_for(self.limit_notices, message="the notice about the shortcuts")
        self.assertIn("AI Selvaro 창 열기", notice["body"])
        self.assertIn("AI Selvaro 빠른 질문", notice["body"])
        self.assertIn("키보드 단축키", notice["body"])
        # A later notice of the program comes, and no second one about the shortcuts.
        self.hide_main()
        self.session.wait_notifications(2)
        self.assertEqual(len(self.limit_notices()), 1)
        self.session.check_program_running()


class LeftUnbound(WaylandTestCase):
    portal_options = ("--leave-unbound", QUICK_ID)

    def test_one_notice_names_the_unbound_one_and_the_other_works(self):
        (notice,) = self.session.wait_for(self.limit_notices, message="the notice about the shortcut")
        self.assertIn("AI Selvaro 빠른 질문", notice["body"])
        self.assertNotIn("창 열기", notice["body"])
        self.hide_main()
        self.portal.tap(SHOW_ID)
        self.session.wait_shown_in_front(self.main)
        self.assertEqual(len(self.limit_notices()), 1)


class NoPortal(WaylandTestCase):
    portal_options = None
    expected_log = FALLBACK_LOG

    def test_falls_back_to_the_grabs_and_says_so_once(self):
        (notice,) = self.session.wait_for(self.limit_notices, message="the fallback notice")
        self.assertIn("X11", notice["body"])
        self.assertIn("ai-selvaro --show", notice["body"])
        self.assertIn("ai-selvaro --quick", notice["body"])
        # The grabs work as on X11.
        self.press("ctrl+shift+q")
        self.wait_quick_window()
        self.assertEqual(len(self.limit_notices()), 1)


class X11Session(unittest.TestCase):

    def test_the_portal_is_never_called(self):
        with Session(start_program=False) as session:
            portal = StandInPortal(session)
            session.start_program(XDG_SESSION_TYPE="x11")
            session.wait_main_window()
            session.wait_tray_item()
            session.x.run("xdotool", "key", "ctrl+shift+q")
            wait_for(lambda: len(session.program_windows()) == 2, message="the quick window from the X11 grab",
                     check=session.check_program_running)
            self.assertEqual(portal.calls(), [])
            self.assertNotIn("Wayland", session.program.stderr())
            self.assertEqual(session.notifications(), [])


if __name__ == "__main__":
    unittest.main()

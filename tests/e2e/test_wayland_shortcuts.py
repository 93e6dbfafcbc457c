"""The shortcuts on a session marked as Wayland: bound through a stand-in
desktop portal (portal_server.py) on the session bus when there is one, the
X11 grabs with a notice when there is none, and no portal call at all on an
X11 session. A session the portal closes is bound again; when the portal
gives no new one, the X11 grabs take over with one notice.

The stand-in's Press and Release stand for the keys: they make it emit
Activated and Deactivated, as a desktop portal does while the user holds the
bound keys.
"""

import unittest

import gi

gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

from expectations import QUICK_PATH
from harness import Session, wait_for
from shortcut_fixtures import BOUND_LOG, FALLBACK_LOG, QUICK_ID, StandInPortal, WaylandTestCase

SHOW_ID = "show-main-window"
EXPECTED_BINDINGS = [
    [SHOW_ID, {"description": "AI Selvaro 창 열기", "preferred_trigger": "CTRL+SHIFT+a"}],
    [QUICK_ID, {"description": "AI Selvaro 빠른 질문", "preferred_trigger": "CTRL+SHIFT+q"}],
]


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

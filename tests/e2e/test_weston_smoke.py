"""Smoke test on a real Wayland compositor: weston on its headless backend
with XWayland. The program starts, its main window is mapped on XWayland and
its tray item appears; the test prints which way the shortcuts were set up
(the desktop portal, with the stand-in on the bus, or the fallback to X11
grabs without it) and checks it is the one expected."""

import sys
import unittest

from harness import STARTUP_TIMEOUT, Session, wait_for
from shortcut_fixtures import BOUND_LOG, FALLBACK_LOG, StandInPortal


def mapped_windows(session):
    """The program's mapped windows; weston's window manager keeps no client list."""
    result = session.x.run("xdotool", "search", "--onlyvisible", "--pid", str(session.program.pid), check=False)
    return [int(w) for w in result.stdout.split()]


class UnderWeston(unittest.TestCase):

    def test_starts_with_its_window_and_tray_item(self):
        for with_portal in (True, False):
            with self.subTest(portal=with_portal), Session(start_program=False, compositor="weston") as session:
                if with_portal:
                    StandInPortal(session)
                session.start_program()
                (window,) = wait_for(lambda: mapped_windows(session), STARTUP_TIMEOUT,
                                     "the main window to be mapped on XWayland", check=session.check_program_running)
                self.assertEqual(session.x.title(window), "AI Selvaro")
                session.wait_tray_item()
                expected_log = BOUND_LOG if with_portal else FALLBACK_LOG
                session.wait_for(lambda: expected_log in session.program.stderr(),
                                 message=f"the program to log {expected_log!r}")
                taken = "the desktop portal" if BOUND_LOG in session.program.stderr() else "the X11 grabs (fallback)"
                print(f"weston (WAYLAND_DISPLAY={session.wayland_display}, XWayland {session.x.display}): "
                      f"window {window:#x} mapped, tray item registered, shortcuts through {taken}",
                      file=sys.stderr)


if __name__ == "__main__":
    unittest.main()

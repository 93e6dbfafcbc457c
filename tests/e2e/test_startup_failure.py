"""Start-up failures end the program with status 101 and a message on stderr,
also shown as a desktop notice when the notification service is there."""

import unittest
from pathlib import Path

from expectations import FATAL_STATUS, assert_failure_shown
from harness import Session

SETUP_FAILURE_PREFIX = "Failed to setup app: error encountered during setup hook: "


def unused_display():
    """A display name no X server answers on."""
    for number in range(1000, 1100):
        if not Path(f"/tmp/.X11-unix/X{number}").exists() and not Path(f"/tmp/.X{number}-lock").exists():
            return f":{number}"
    raise AssertionError("no unused display number in :1000..:1099")


class StartupFailure(unittest.TestCase):

    def test_without_a_session_bus_the_tray_cannot_be_made(self):
        with Session(start_program=False) as session:
            status, _, stderr = session.run_program(DBUS_SESSION_BUS_ADDRESS=session.dead_bus_address())
            self.assertEqual(status, FATAL_STATUS, stderr)
            messages = [line for line in stderr.splitlines() if line.startswith(SETUP_FAILURE_PREFIX)]
            self.assertEqual(len(messages), 1, f"one set-up failure message expected on stderr:\n{stderr}")
            self.assertGreater(len(messages[0]), len(SETUP_FAILURE_PREFIX), "the message names no error")

    def test_without_a_display(self):
        with Session(start_program=False) as session:
            status, _, stderr = session.run_program(DISPLAY=unused_display())
            self.assertEqual(status, FATAL_STATUS, stderr)
            self.assertTrue(stderr.strip(), "no message on stderr")
            assert_failure_shown(self, session, session.program.pid, stderr, stderr.strip().splitlines()[-1])


if __name__ == "__main__":
    unittest.main()

"""The options the program answers itself (--version, --help, --autostart)
and a start with --hidden, on the test desktop."""

import os
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import DEFAULT_TIMEOUT, SessionTestCase, program_path

IDENTIFIER = "kr.norvale.quorvin"


def run(*arguments, env=None, timeout=DEFAULT_TIMEOUT):
    return subprocess.run([str(program_path()), *arguments], env=env, capture_output=True, text=True,
                          timeout=timeout)


def without_desktop(**extra):
    """No display and no session bus: what answers here needs neither."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(extra)
    return env


class Answers(unittest.TestCase):

    def test_version_and_help_are_answered_without_the_toolkit(self):
        for option, expected in (("--version", "AI Selvaro 0.1.3\n"), ("--help", "Usage: ai-selvaro")):
            with self.subTest(option=option):
                result = run(option, env=without_desktop(LD_DEBUG="files"))
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                self.assertTrue(result.stdout.startswith(expected), result.stdout)
                self.assertIn("file=", result.stderr, "LD_DEBUG gave no list of loaded files")
                for library in ("ai-selvaro-gtk", "libgtk", "libwebkit"):
                    self.assertNotIn(library, result.stderr)
        self.assertIn("--autostart on|off", run("--help").stdout)

    def test_autostart_entry_comes_and_goes(self):
        with tempfile.TemporaryDirectory(prefix="selvaro-autostart-") as scratch:
            config = Path(scratch) / "config"
            entry = config / "autostart" / f"{IDENTIFIER}.desktop"
            env = without_desktop(XDG_CONFIG_HOME=str(config), HOME=scratch)

            result = run("--autostart", "on", env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            text = entry.read_text()
            self.assertIn(f'\nExec="{program_path().resolve()}" --hidden\n', text)
            validated = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
            self.assertEqual((validated.returncode, validated.stdout), (0, ""), validated.stderr)

            result = run("--autostart=off", env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertFalse(entry.exists())
            self.assertEqual(list((config / "autostart").iterdir()), [])

            result = run("--autostart", "sometimes", env=env)
            self.assertEqual(result.returncode, 2)
            self.assertIn('"on" or "off"', result.stderr)
            self.assertFalse(entry.exists())


class HiddenStart(SessionTestCase):
    session_options = {"start_program": False}

    def test_starts_in_the_tray_until_the_shortcut_shows_the_window(self):
        session, x = self.session, self.x
        session.start_program("--hidden")
        session.wait_tray_item()
        session.wait_page_loaded("/", timeout=90)
        self.assertEqual(session.program_windows(), [], "a window of the program was mapped")

        # Answered by the copy started; the one running keeps its window hidden.
        version = run("--version", env=session.program_env())
        self.assertEqual((version.returncode, version.stdout), (0, "AI Selvaro 0.1.3\n"))
        # A second copy started hidden (a second log-in start) changes nothing on screen either.
        second = subprocess.run([str(program_path()), "--hidden"], env=session.program_env(),
                                capture_output=True, text=True, timeout=DEFAULT_TIMEOUT)
        self.assertEqual(second.returncode, 0, second.stderr[-2000:])
        time.sleep(1.0)
        self.assertEqual(session.program_windows(), [], "a window of the program was mapped")

        x.run("xdotool", "key", "ctrl+shift+a")
        window = session.wait_main_window(timeout=DEFAULT_TIMEOUT)
        session.wait_shown_in_front(window)
        self.assertEqual(x.wm_class(window)[0], IDENTIFIER)


if __name__ == "__main__":
    unittest.main()
